#include "platform/windows/windows_error.hpp"

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

std::string WindowsError::text() const {
  // A Win32 error carried as an HRESULT is described by its Win32 code.
  const DWORD value =
      HRESULT_FACILITY(code) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(code)) : static_cast<DWORD>(code);
  const std::string description = system_error_text(value);
  return from_web_view_runtime ? "WebView2 error: " + description : description;
}

WindowsError last_windows_error() { return {HRESULT_FROM_WIN32(GetLastError()), false}; }

}  // namespace nuvro::windows_platform
