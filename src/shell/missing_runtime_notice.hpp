#pragma once

#include <string>
#include <string_view>

namespace nuvro {

// Shown when no web view runtime was found.
inline constexpr std::string_view missing_runtime_title = "Error";
inline constexpr std::string_view web_view_runtime_download_page =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";
inline constexpr std::string_view missing_runtime_error =
    "Could not find the webview runtime, make sure it is installed";

// The notice's content with the link as an anchor element whose target and text are both the
// download page; line breaks are single line feeds.
std::string missing_runtime_content();

}  // namespace nuvro
