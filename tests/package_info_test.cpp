/*
 * Checks the version parser from both sides: valid texts must give the exact numbers and
 * identifier lists, invalid ones an error that names the part at fault. Pre-release and build
 * identifiers are compared as text, so "001" keeps its zeros.
 */
#include "config/package_info.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

TEST(SemanticVersion, ParsesValidVersions) {
  struct Case {
    std::string text;
    SemanticVersion expected;
  };
  // Only the first hyphen starts the pre-release part; later ones belong to identifiers, so
  // `x-y-z.--` splits into "x-y-z" and "--". The last row is 2^64 - 1, the largest value the
  // number fields hold.
  const std::vector<Case> cases = {
      {"1.0.0", {1, 0, 0, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
      {"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      {"1.0.0-alpha+001", {1, 0, 0, {"alpha"}, {"001"}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(SemanticVersion, RejectsInvalidVersionsWithAReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // A leading zero is refused in the three numbers and in numeric pre-release identifiers, though
  // a lone "0" is valid. The last row is one above the largest accepted number and must be
  // reported, not wrapped round to 0.
  const std::vector<Case> cases = {
      {"", "empty string"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.00", "invalid leading zero in patch version number"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-", "empty identifier segment in pre-release identifier"},
      {"1.0.0-alpha..1", "empty identifier segment in pre-release identifier"},
      {"1.0.0-al$pha", "unexpected character '$' in pre-release identifier"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+a+b", "unexpected character '+' in build metadata"},
      {"1.0.0 ", "unexpected character ' ' after patch version number"},
      {"v1.0.0", "unexpected character 'v' while parsing major version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"18446744073709551616.0.0", "exceeds the largest 64-bit number"},
  };
  // Only the reason is matched; the error may say more around it.
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.text << ": " << parsed.error();
  }
}

TEST(SemanticVersion, BuildMetadataMayHaveLeadingZerosWherePreReleaseMayNot) {
  EXPECT_TRUE(parse_semantic_version("1.0.0+007"));
  EXPECT_FALSE(parse_semantic_version("1.0.0-007"));
  EXPECT_TRUE(parse_semantic_version("1.0.0-007a"));  // alphanumeric identifiers may
}

}  // namespace
}  // namespace nuvro
