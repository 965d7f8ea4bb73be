/*
 * Keeps the run's web views by label and the names of its custom schemes, each registry behind its
 * own mutex, and hands out shared pointers so that a caller can go on using a handle after it was
 * removed.
 */
#include "shell/web_view_registry.hpp"

namespace nuvro {

void WebViewRegistry::add(std::shared_ptr<WebViewHandle> web_view) {
  std::lock_guard lock(mutex_);
  // The label is read before the assignment empties the pointer; a second web view under the same
  // label replaces the first.
  web_views_[web_view->label()] = std::move(web_view);
}

void WebViewRegistry::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto found = web_views_.find(label); found != web_views_.end()) web_views_.erase(found);
}

std::shared_ptr<WebViewHandle> WebViewRegistry::find(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = web_views_.find(label);
  return found == web_views_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<WebViewHandle>> WebViewRegistry::all() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller can walk the list without holding it.
  std::vector<std::shared_ptr<WebViewHandle>> out;
  out.reserve(web_views_.size());
  for (const auto& [label, web_view] : web_views_) out.push_back(web_view);
  return out;
}

void CustomSchemeRegistry::add(std::string_view name) {
  std::lock_guard lock(mutex_);
  names_.emplace(name);
}

bool CustomSchemeRegistry::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return names_.contains(name);
}

}  // namespace nuvro
