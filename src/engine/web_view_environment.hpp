#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/window_entry.hpp"

namespace nuvro {

// Reads a variable of the process's environment; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char*)>;

// What a web view's set-up takes from the platform and the process's environment.
struct WebViewEnvironment {
  std::string local_app_data;                      // the user's local application data folder
  std::optional<std::string> automation_variable;  // "BEXIL_WEBVIEW_AUTOMATION", as set
  std::optional<std::string> user_data_folder;     // one data folder for every web view, where one is set
  bool gpu_off = false;                            // the browser is kept off the GPU
};

// The set-up's environment, its variables read here for both platforms: "BEXIL_WEBVIEW_AUTOMATION",
// and "WEBVIEW2_USER_DATA_FOLDER" unless the platform's own setting of one data folder for every web
// view (`folder_setting`) says where it is.
WebViewEnvironment web_view_environment(std::string local_app_data, const EnvironmentReader& variable,
                                        std::optional<std::string> folder_setting = std::nullopt);

// The data folder a window's web view uses: the one for every web view where it is set, otherwise
// the entry's own (data_folder_for).
std::string web_view_data_folder(const WindowEntry& entry, const WebViewEnvironment& environment,
                                 std::string_view identifier);

}  // namespace nuvro
