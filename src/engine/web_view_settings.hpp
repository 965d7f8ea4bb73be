#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/window_entry.hpp"
#include "base/result.hpp"

namespace nuvro {

// What one web view is created from: the window entry's web view keys, completed by the shell.
struct WebViewSettings {
  std::string label;
  WindowUrl start_address;
  bool focused = true;
  bool transparent = false;
  std::optional<RgbaColor> background_color;
  bool private_mode = false;
  bool zoom_hotkeys = false;
  bool scripts_disabled = false;
  bool general_autofill = true;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  bool https_scheme = false;
  bool drag_and_drop = true;
  bool browser_extensions = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::string data_folder;
  bool visible = true;
  // Fixed in this program: developer tools off, autoplay on, default context menus on, status
  // bar off, swipe navigation off, non-client region support on.
};

// Fills the settings from the entry; `local_app_data` is the user's local application data folder.
WebViewSettings web_view_settings_for(const WindowEntry& entry, std::string_view local_app_data,
                                      std::string_view identifier);

// The folder the runtime keeps cookies, storage and cache in: the entry's absolute
// dataDirectory, a relative one below <local app data>/<identifier>, or that folder itself.
std::string data_folder_for(const std::optional<std::string>& data_directory, std::string_view local_app_data,
                            std::string_view identifier);

// The browser argument string: the entry's own string when it gives one, otherwise the fixed
// switches and a proxy switch. Fails with "Invalid proxy url" for a proxy of another scheme.
Result<std::string> browser_arguments_for(const WebViewSettings& settings);

}  // namespace nuvro
