// Text helpers: outside text made safe for a log line, decimal numbers, hex.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/text.hpp"

namespace nuvro {
namespace {

TEST(QuotedForLog, EscapesWhatCouldBreakOrDisguiseALine) {
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain Zoë 日本", "\"plain Zoë 日本\""},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {"\"quoted\" \\", R"("\"quoted\" \\")"},
      {"\x1b[31mred", R"("\u001b[31mred")"},
      {"\xc2\x85next line", R"("\u0085next line")"},
      {"line\xe2\x80\xa8separator", R"("line\u2028separator")"},
      {"\xe2\x80\xaeoverride", R"("\u202eoverride")"},
      {"not \xff UTF-8", R"("not \xff UTF-8")"},
      // Sequences the UTF-8 rules refuse are bytes, never characters: an encoded surrogate, an
      // overlong form, a code point past U+10FFFF, and a cut sequence.
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xe6\x97", R"("\xe6\x97")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_for_log(c.text), c.logged) << c.logged;
}

TEST(QuotedForLog, ShowsAtMostItsLimitAndNeverHalfACharacter) {
  EXPECT_EQ(quoted_for_log("abcdef", 4), "\"abcd\"... (6 bytes)");
  EXPECT_EQ(quoted_for_log("ab日本", 4), "\"ab\"... (8 bytes)");
  EXPECT_EQ(quoted_for_log("abcd", 4), "\"abcd\"");
}

TEST(ParseDecimal, DigitsOnlyWithinThirtyTwoBits) {
  EXPECT_EQ(parse_decimal_u32("0"), 0u);
  EXPECT_EQ(parse_decimal_u32("+42"), 42u);
  EXPECT_EQ(parse_decimal_u32("4294967295"), 4294967295u);
  for (const char* refused : {"", "+", "-1", "4294967296", "1 ", " 1", "1e3", "0x10", "++1"})
    EXPECT_FALSE(parse_decimal_u32(refused)) << refused;
}

TEST(Hex, BothWaysAndOnlyExactly) {
  const std::array<std::uint8_t, 3> bytes{0x00, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "00abff");
  std::array<std::uint8_t, 3> read{};
  EXPECT_TRUE(from_hex("00ABff", read));
  EXPECT_EQ(read, bytes);
  for (const char* refused : {"00abf", "00abff00", "00abfg", ""}) EXPECT_FALSE(from_hex(refused, read)) << refused;
}

}  // namespace
}  // namespace nuvro
