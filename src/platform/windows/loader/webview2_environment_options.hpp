#pragma once

#include <string>

#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_api.hpp"

namespace nuvro::windows_platform {

// What the runtime environment is created with.
struct EnvironmentOptionValues {
  std::wstring browser_arguments;
  std::wstring language;
  std::wstring target_compatible_version = L"145.0.3800.47";
  webview2::COREWEBVIEW2_RELEASE_CHANNELS release_channels = static_cast<webview2::COREWEBVIEW2_RELEASE_CHANNELS>(
      webview2::COREWEBVIEW2_RELEASE_CHANNELS_STABLE | webview2::COREWEBVIEW2_RELEASE_CHANNELS_BETA |
      webview2::COREWEBVIEW2_RELEASE_CHANNELS_DEV | webview2::COREWEBVIEW2_RELEASE_CHANNELS_CANARY);
  webview2::COREWEBVIEW2_CHANNEL_SEARCH_KIND channel_search_kind =
      webview2::COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
  bool tracking_prevention = true;
  bool browser_extensions = false;
  webview2::COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style = webview2::COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
};

// The environment options object the loader reads (ICoreWebView2EnvironmentOptions and its
// versions 2 to 8), holding `values`.
ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values);

// The locale name of the user's default user-interface language ("en-US"; neutral names allowed).
std::wstring user_interface_language();

}  // namespace nuvro::windows_platform
