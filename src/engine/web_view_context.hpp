#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nuvro {

// One per data folder: the web view labels that use it and whether automation was requested.
struct WebViewContext {
  std::set<std::string> labels;
  bool automation = false;
};

// Whether BEXIL_WEBVIEW_AUTOMATION asks for automation: exactly "true".
bool automation_requested(const std::optional<std::string>& variable);

// The shell's contexts, created on first use and kept for the run, behind one lock.
class WebViewContextRegistry {
 public:
  // Records `label` in the context of `data_folder` (nullopt: "none"). A new context takes the
  // automation flag only when automation is requested and no context existed before.
  WebViewContext add(const std::optional<std::string>& data_folder, std::string_view label,
                     const std::optional<std::string>& automation_variable);

 private:
  std::mutex mutex_;
  std::map<std::string, WebViewContext> contexts_;
};

}  // namespace nuvro
