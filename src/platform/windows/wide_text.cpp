/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into readable text. Each
 * conversion calls the system twice, first to measure and then to fill a string of that size. Both
 * UTF-8 functions share convert and differ only in its flags.
 */
#include "platform/windows/wide_text.hpp"

#include <cstdio>

namespace nuvro::windows_platform {

std::wstring to_wide(std::string_view utf8) {
  // The system call rejects a length of zero.
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

namespace {
// A lone 0xD800 gives nothing under WC_ERR_INVALID_CHARS; with flags 0 it becomes the three bytes
// of U+FFFD.
std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}
}  // namespace

std::optional<std::string> to_utf8(std::wstring_view wide) { return convert(wide, WC_ERR_INVALID_CHARS); }

std::string to_utf8_lossy(std::wstring_view wide) { return convert(wide, 0).value_or(std::string()); }

// With ALLOCATE_BUFFER the system writes a pointer into buffer, hence the cast; LocalFree releases
// it after the text is copied.
std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = to_utf8_lossy(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Code 5 without a description would give "error 0x00000005".
  if (text.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    text = std::string("error ") + hex;
  }
  return text;
}

}  // namespace nuvro::windows_platform
