#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace nuvro::windows_platform {

// A REG_SZ value (nothing when it is missing, empty or of another type) and a REG_DWORD value.
std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* name);
std::optional<unsigned> registry_number(HKEY root, const wchar_t* key, const wchar_t* name);

}  // namespace nuvro::windows_platform
