/*
 * Escapes are first turned into raw bytes, and only then is the whole byte string checked as
 * UTF-8, so that a character spread over several escapes is joined before it is judged.
 */
#include "content/percent_decoding.hpp"

#include "base/text.hpp"

namespace nuvro {
namespace {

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
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = decode_utf8(bytes.substr(at));
    if (sequence.valid)
      out.append(bytes.substr(at, sequence.length));
    else
      out += replacement;
    // Invalid sequences are stepped over by their length too, so a length of 0 would loop forever.
    at += sequence.length;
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
    // Both digits must lie inside the text: in "a%4" the escape is at 1, and 3 < 3 fails. "%41"
    // gives 4 * 16 + 1 = 65, "A".
    const int high = escape + 2 < text.size() ? hex_digit_value(text[escape + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[escape + 2]) : -1;
    if (low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i = escape + 3;
    } else {
      bytes += '%';
      // Only the "%" is consumed, so "%%41" still becomes "%A".
      i = escape + 1;
    }
  }
  if (is_ascii(bytes)) return bytes;
  return utf8_lossy(bytes);
}

}  // namespace nuvro
