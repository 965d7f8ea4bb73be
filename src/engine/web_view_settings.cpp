#include "engine/web_view_settings.hpp"

#include <filesystem>

#include "base/utf8_path.hpp"
#include "base/web_address.hpp"

namespace nuvro {

WebViewSettings web_view_settings_for(const WindowEntry& entry, std::string_view local_app_data,
                                      std::string_view identifier) {
  WebViewSettings settings;
  settings.label = entry.label;
  settings.start_address = entry.url;
  settings.focused = entry.focus;
  settings.transparent = entry.transparent;
  settings.background_color = entry.backgroundColor;
  settings.private_mode = entry.incognito;
  settings.zoom_hotkeys = entry.zoomHotkeysEnabled;
  settings.scripts_disabled = entry.javascriptDisabled;
  settings.general_autofill = entry.generalAutofillEnabled;
  settings.user_agent = entry.userAgent;
  settings.proxy_url = entry.proxyUrl;
  settings.additional_browser_args = entry.additionalBrowserArgs;
  settings.https_scheme = entry.useHttpsScheme;
  settings.drag_and_drop = entry.dragDropEnabled;
  settings.browser_extensions = entry.browserExtensionsEnabled;
  settings.scroll_bar_style = entry.scrollBarStyle;
  settings.data_folder = data_folder_for(entry.dataDirectory, local_app_data, identifier);
  settings.visible = entry.visible;
  return settings;
}

std::string data_folder_for(const std::optional<std::string>& data_directory, std::string_view local_app_data,
                            std::string_view identifier) {
  const std::filesystem::path base = path_of_utf8(local_app_data) / path_of_utf8(identifier);
  if (!data_directory) return utf8_of(base);
  const std::filesystem::path folder = path_of_utf8(*data_directory);
  return utf8_of(folder.is_absolute() ? folder : base / folder);
}

Result<std::string> browser_arguments_for(const WebViewSettings& settings) {
  if (settings.additional_browser_args) return *settings.additional_browser_args;
  std::string arguments =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  if (settings.proxy_url) {
    auto proxy = WebAddress::parse(*settings.proxy_url);
    if (!proxy || (proxy->scheme() != "http" && proxy->scheme() != "socks5"))
      return Failure{std::string("Invalid proxy url")};
    arguments += " --proxy-server=" + std::string(proxy->scheme()) + "://" + std::string(proxy->host()) + ":" +
                 std::string(proxy->port());
  }
  return arguments;
}

}  // namespace nuvro
