#pragma once

// For the WebView2 adapter's files: a failed WebView2 call as an error code and the runtime's
// colours.

#include <windows.h>

#include "base/result.hpp"
#include "config/window_entry.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {

inline webview2::COREWEBVIEW2_COLOR runtime_color(const RgbaColor& color) {
  return {color.alpha, color.red, color.green, color.blue};
}

inline Status<std::error_code> check(HRESULT result) {
  if (FAILED(result)) return Failure{web_view_runtime_error(result)};
  return Done{};
}

}  // namespace nuvro::windows_platform
