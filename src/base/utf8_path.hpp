#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvro {

// Paths and the UTF-8 text the program keeps them in. A path made from a plain string takes it in
// the system's narrow encoding, which on Windows is the ANSI code page, not UTF-8: "Zoë" would
// become another folder, and "日本" one that cannot be named. These convert as UTF-8 everywhere.
inline std::filesystem::path path_of_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace nuvro
