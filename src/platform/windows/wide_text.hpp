#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace nuvro::windows_platform {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);
// UTF-16 to UTF-8 with unpaired surrogates replaced by U+FFFD.
std::string to_utf8_lossy(std::wstring_view wide);

// The system's description of an error code (a Win32 error or an HRESULT), without the trailing
// line break; the code in hexadecimal when the system has none.
std::string system_error_text(DWORD code);

}  // namespace nuvro::windows_platform
