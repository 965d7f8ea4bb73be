#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

#include "base/shell_error.hpp"
#include "base/text.hpp"

namespace nuvro::windows_platform {

// Failures of Windows and of WebView2 calls are kept as std::error_codes of their HRESULTs; the
// text is made only where the failure is written. A Win32 error carried as an HRESULT is described
// by its Win32 code.
const std::error_category& hresult_category();
// A failed WebView2 call: its text reads "WebView2 error: " and the system's description.
const std::error_category& webview2_category();

inline std::error_code hresult_error(HRESULT code) { return {static_cast<int>(code), hresult_category()}; }
inline std::error_code web_view_runtime_error(HRESULT code) { return {static_cast<int>(code), webview2_category()}; }
// The calling thread's last Win32 error.
inline std::error_code last_windows_error() { return hresult_error(HRESULT_FROM_WIN32(GetLastError())); }

// The shell's runtime error for a failure: `context` and the failure's text, with its code.
inline ShellError runtime_error(const std::error_code& error) { return ShellError::runtime(error.message(), error); }
// A web view that could not be made, for a failure.
inline ShellError creation_error(const std::error_code& error) {
  return ShellError::creation_failed(error.message(), error);
}

}  // namespace nuvro::windows_platform
