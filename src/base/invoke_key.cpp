/*
 * Makes the key of one run: make_invoke_key has the given source fill sixteen bytes, and
 * z85_encode writes each four of them as five printable characters.
 */
#include "base/invoke_key.hpp"

#include <cassert>

namespace nuvro {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() % 4 == 0);
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // The first byte weighs most, and the digits are filled from the last one back: the bytes 0,
    // 0, 0, 86 are 1 * 85 + 1 and give "00011".
    std::uint32_t group = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char digits[5];
    for (int d = 4; d >= 0; --d) {
      digits[d] = z85_alphabet[group % 85];
      group /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

InvokeKey make_invoke_key(const RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  random(bytes);
  return InvokeKey(z85_encode(bytes));
}

}  // namespace nuvro
