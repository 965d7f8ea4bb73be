#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro {

// A live web view as the shell reaches it from any thread; or one document of it, as the
// transports hand the document that made a call to its handler.
class WebViewHandle {
 public:
  virtual ~WebViewHandle() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Runs a script in the current document (for a document's handle: in that document, and
  // nowhere once it is gone); callable from any thread (the work is carried to the web view's
  // thread).
  virtual void run_script(std::string script) = 0;
  // What the web view can take back: the longest script it runs, and the largest response body
  // its schemes deliver. Larger answers are refused with an error instead.
  virtual std::size_t longest_script() const { return SIZE_MAX; }
  virtual std::size_t largest_response() const { return SIZE_MAX; }
};

// The web views of the run by label, behind their own lock.
class WebViewRegistry {
 public:
  void add(std::shared_ptr<WebViewHandle> web_view);
  void remove(std::string_view label);
  std::shared_ptr<WebViewHandle> find(std::string_view label) const;
  std::vector<std::shared_ptr<WebViewHandle>> all() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebViewHandle>, std::less<>> web_views_;
};

// The names of the custom URI schemes registered on web views ("bexil", "ipc").
class CustomSchemeRegistry {
 public:
  void add(std::string_view name);
  bool contains(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace nuvro
