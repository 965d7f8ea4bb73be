#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvro {

// The parts one after the other, in one allocation.
inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

// `format` with its one "{}" replaced by `argument` ("Command {} not found").
inline std::string fill_format(std::string_view format, std::string_view argument) {
  const std::size_t at = format.find("{}");
  if (at == std::string_view::npos) return std::string(format);
  return concat({format.substr(0, at), argument, format.substr(at + 2)});
}

// A decimal unsigned 32-bit number: digits only, after at most one leading "+" (callback ids,
// channel ids); nothing for anything else, an empty text or a lone "+" included.
inline std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of a hex digit, either case; -1 for anything else.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 sequence at the start of `text` (not empty), as the Unicode standard reads it: a
// character and its length, or, for bytes that are no character (a stray continuation, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut sequence), not valid, with the
// length of the longest start of a sequence they make (at least 1), which stands for one
// U+FFFD where a text is read with replacements.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Sequence decode_utf8(std::string_view text);

// Outside text made safe for one line of a log: in double quotes, with every control character,
// line or paragraph separator and bidirectional formatting character escaped as in JSON ("\n",
// "\u2028"), bytes that are not UTF-8 as "\xNN", and at most `longest` bytes of the text shown; a
// cut text is followed by "... (N bytes)".
std::string quoted_for_log(std::string_view text, std::size_t longest = 128);

// Bytes as lower-case hex digits.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Exactly `out.size()` bytes of lower- or upper-case hex digits into `out`; false otherwise.
bool from_hex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace nuvro
