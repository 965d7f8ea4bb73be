/*
 * Turns bytes into printable text and back, without trusting that they are well formed. The log
 * quoting walks its input one decoded sequence at a time, and the decoder's verdict and length
 * decide whether bytes are copied, escaped or shown as hex. The hex functions are separate from
 * that path and share no state with it.
 */
#include "base/text.hpp"

#include <cstdint>
#include <cstdio>

namespace nuvro {
namespace {

// The highest value accepted is 0x2069, so four hex digits are enough for every escape made from
// it.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||       // C0, DEL, C1 (NEL among them)
         c == 0x2028 || c == 0x2029 ||                 // line and paragraph separators
         c == 0x061C || c == 0x200E || c == 0x200F ||  // bidirectional marks
         (c >= 0x202A && c <= 0x202E) ||               // embeddings and overrides
         (c >= 0x2066 && c <= 0x2069);                 // isolates
}

void append_hex(std::string& out, const char* format, unsigned value) {
  char buffer[16];
  const int written = std::snprintf(buffer, sizeof buffer, format, value);
  if (written > 0) out.append(buffer, static_cast<std::size_t>(written));
}

// JSON's short escapes, for the characters that have one.
const char* json_short_escape(char32_t c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

}  // namespace

Utf8Sequence decode_utf8(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  // Reads the first byte unchecked, so `text` must not be empty.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t code_point = 0;
  // The range of the second byte narrows for the leads whose sequences could be overlong, a
  // surrogate or past U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  std::size_t at = 1;
  for (; at <= need; ++at) {
    // The failure length counts the bytes accepted so far: E2 82 at the end of the text gives 2,
    // while ED A0 80 gives 1, because A0 is above the narrowed limit 9F.
    if (at >= text.size() || byte(at) < low || byte(at) > high) return {0, at, false};
    // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 = 0xE9.
    code_point = (code_point << 6) | (byte(at) & 0x3F);
    // Only the second byte has a narrowed range; later ones may be any continuation byte.
    low = 0x80, high = 0xBF;
  }
  return {code_point, at, true};
}

std::string quoted_for_log(std::string_view text, std::size_t longest) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size() && at < longest) {
    const Utf8Sequence decoded = decode_utf8(text.substr(at));
    if (!decoded.valid) {
      append_hex(out, "\\x%02x", static_cast<std::uint8_t>(text[at]));
      // Steps one byte, not the decoded length, so that each bad byte is shown: a cut E2 82 is
      // written as \xe2\x82.
      ++at;
      continue;
    }
    // The limit counts bytes of the input, not of the escaped output: with a limit of 128, a
    // two-byte character at 127 is left out.
    if (at + decoded.length > longest) break;  // never half a character
    const char32_t c = decoded.code_point;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (const char* short_escape = json_short_escape(c)) {
      out += short_escape;
    } else if (needs_escape(c)) {
      append_hex(out, "\\u%04x", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  out += '"';
  if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
  // This check keeps both indexes below in range and rules out odd lengths.
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
    // Bytes decoded before the bad digit stay in `out`, so its contents count only when the result
    // is true.
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace nuvro
