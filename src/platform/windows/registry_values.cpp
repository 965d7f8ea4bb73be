/*
 * Reads single registry values, turning every failure into an empty optional.
 */
#include "platform/windows/registry_values.hpp"

#include <cwchar>

namespace nuvro::windows_platform {

std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD bytes = 0;
  // The first call only asks for the size in bytes.
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) return std::nullopt;
  // The size includes the terminator: "ab" takes 6 bytes, giving 3 characters, cut here to 2.
  text.resize(std::wcslen(text.c_str()));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<unsigned> registry_number(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, bytes = sizeof value;
  if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace nuvro::windows_platform
