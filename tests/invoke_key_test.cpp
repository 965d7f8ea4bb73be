/*
 * Checks the Z85 encoder against fixed texts, then the invoke key built on that encoding: 16
 * random bytes become 20 characters, and a key matches its exact text alone.
 */
#include "base/invoke_key.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace nuvro {
namespace {

TEST(Z85, EncodesKnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // ZeroMQ RFC 32
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // 2^32-1 = 82*85^4 + 23*85^3 + 54*85^2 + 12*85 + 0
      {{0x00, 0x00, 0x00, 0x54}, "0000#"},  // 84 is the last digit of the alphabet
      {{0x00, 0x00, 0x00, 0x55}, "00010"},  // 85 is the first two-digit value
  };
  for (const Case& c : cases) EXPECT_EQ(z85_encode(c.bytes), c.text);
}

TEST(InvokeKey, IsTwentyZ85CharactersInBigEndianGroups) {
  // The fixed seed gives the same bytes on each run, so a failure, or a repeated key in the final
  // count, can be reproduced.
  std::mt19937 generator(7);
  std::set<std::string> keys;
  for (int run = 0; run < 200; ++run) {
    std::array<std::uint8_t, 16> drawn{};
    // The callback fills the bytes the key is made from and keeps a copy, from which the expected
    // groups are computed below.
    const InvokeKey key = make_invoke_key([&](std::span<std::uint8_t, 16> bytes) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
      std::copy(bytes.begin(), bytes.end(), drawn.begin());
    });
    ASSERT_EQ(key.text().size(), InvokeKey::length);
    for (char c : key.text()) ASSERT_NE(z85_alphabet.find(c), std::string_view::npos) << key.text();
    // Without quotes or backslashes, a key can stand in a quoted string unescaped.
    EXPECT_EQ(key.text().find_first_of("'\"\\"), std::string::npos);
    // Each group of four bytes, read big-endian, is five base-85 digits.
    for (std::size_t group = 0; group < 4; ++group) {
      // Five digits reach 85^5 - 1 = 4437053124, above the 32-bit limit of 4294967295; 64 bits
      // keep a wrong group from wrapping round to the expected value.
      std::uint64_t value = 0;
      for (std::size_t d = 0; d < 5; ++d) value = value * 85 + z85_alphabet.find(key.text()[group * 5 + d]);
      const std::uint32_t expected = (std::uint32_t{drawn[group * 4]} << 24) |
                                     (std::uint32_t{drawn[group * 4 + 1]} << 16) |
                                     (std::uint32_t{drawn[group * 4 + 2]} << 8) | drawn[group * 4 + 3];
      EXPECT_EQ(value, expected);
    }
    keys.insert(key.text());
  }
  EXPECT_EQ(keys.size(), 200u);
}

// The near misses are a changed case, a missing last character and an empty text.
TEST(InvokeKey, MatchesOnlyTheExactText) {
  const InvokeKey key("HelloWorldHelloWorld");
  EXPECT_TRUE(key.matches("HelloWorldHelloWorld"));
  EXPECT_FALSE(key.matches("helloWorldHelloWorld"));
  EXPECT_FALSE(key.matches("HelloWorldHelloWorl"));
  EXPECT_FALSE(key.matches(""));
}

}  // namespace
}  // namespace nuvro
