/*
 * Keeps one context per data folder and adds each web view's label to it, under a lock.
 */
#include "engine/web_view_context.hpp"

namespace nuvro {

bool automation_requested(const std::optional<std::string>& variable) { return variable && *variable == "true"; }

WebViewContext WebViewContextRegistry::add(const std::optional<std::string>& data_folder, std::string_view label,
                                           const std::optional<std::string>& automation_variable) {
  std::lock_guard lock(mutex_);
  const bool requested = automation_requested(automation_variable);
  // Read before try_emplace, which would make the map non-empty; only the first context of the run
  // can turn automation on.
  const bool was_empty = contexts_.empty();
  const std::string key = data_folder.value_or("none");
  auto [context, created] = contexts_.try_emplace(key);
  if (created) context->second.automation = requested && was_empty;
  context->second.labels.emplace(label);
  // Returns a copy made under the lock, so labels added later do not appear in it.
  return context->second;
}

}  // namespace nuvro
