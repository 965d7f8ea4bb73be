#include "content/percent_decoding.hpp"

#include <cstdint>

namespace nuvro {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_ascii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  while (i < bytes.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
      need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= bytes.size() || byte(j) < low || byte(j) > high) {
        valid = false;
        break;
      }
      low = 0x80, high = 0xBF;
    }
    if (valid)
      out.append(bytes.substr(i, j - i));
    else
      out += replacement;
    i = j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  // Runs without an escape are copied whole.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t escape = text.find('%', i);
    bytes.append(text.substr(i, escape - i));
    if (escape == std::string_view::npos) break;
    const int high = escape + 2 < text.size() ? hex_value(text[escape + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[escape + 2]) : -1;
    if (low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i = escape + 3;
    } else {
      bytes += '%';
      i = escape + 1;
    }
  }
  if (is_ascii(bytes)) return bytes;
  return utf8_lossy(bytes);
}

}  // namespace nuvro
