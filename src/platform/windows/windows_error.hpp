#pragma once

#include <windows.h>

#include <string>

#include "base/shell_error.hpp"

namespace nuvro::windows_platform {

// A failure of a Windows or WebView2 call, kept as its code; the text is made only where the
// failure is written.
struct WindowsError {
  HRESULT code = E_FAIL;
  bool from_web_view_runtime = false;  // a WebView2 call: its text says so

  // The system's description ("WebView2 error: " and it, for a WebView2 call).
  std::string text() const;
  SystemErrorCode system_code() const {
    return {SystemErrorCode::Kind::hresult, static_cast<std::int64_t>(static_cast<std::uint32_t>(code))};
  }
};

// The shell's runtime error for a failure: `context` and the failure's text, with its code.
inline ShellError runtime_error(const WindowsError& error, std::string_view context = {}) {
  return ShellError::runtime(std::string(context) + error.text(), error.system_code());
}

// The calling thread's last Win32 error.
WindowsError last_windows_error();
// A failed WebView2 call.
inline WindowsError web_view_runtime_error(HRESULT code) { return {code, true}; }

}  // namespace nuvro::windows_platform
