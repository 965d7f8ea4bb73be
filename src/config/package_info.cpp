/*
 * Turns version text into a SemanticVersion, or into a Failure that describes the first problem
 * met. parse_semantic_version walks the text from left to right: read_number consumes the three
 * numbers through a shared position, then read_identifiers splits what follows "-" and "+". Both
 * helpers return their errors as text, which the parser hands on unchanged, so no partly filled
 * version gets out.
 */
#include "config/package_info.hpp"

#include <limits>

namespace nuvro {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Reads one numeric version part at `pos`, leaving `pos` after it.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, std::string_view what) {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  // No digit was consumed. The end of the text and a wrong character get different messages, and
  // the size test must come first so that text[start] is not read past the end.
  if (pos == start) {
    if (start == text.size()) return Failure{"unexpected end of input while parsing " + std::string(what)};
    return Failure{"unexpected character '" + std::string(1, text[start]) + "' while parsing " + std::string(what)};
  }
  if (text[start] == '0' && pos - start > 1) return Failure{"invalid leading zero in " + std::string(what)};
  std::uint64_t value = 0;
  for (std::size_t i = start; i < pos; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a digit 5 gives the limit 1844674407370955161 and passes, but 6 lowers
    // the limit to 1844674407370955160 and fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return Failure{"value of " + std::string(what) + " exceeds the largest 64-bit number"};
    value = value * 10 + digit;
  }
  return value;
}

// Splits a pre-release or build section into identifiers and checks each one.
Result<std::vector<std::string>> read_identifiers(std::string_view section, bool numeric_without_leading_zero,
                                                  std::string_view what) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = section.find('.', start);
    const std::string_view id = section.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Catches an empty section as well as "a..b" and a trailing dot, where start equals the
    // section's size and substr yields an empty view.
    if (id.empty()) return Failure{"empty identifier segment in " + std::string(what)};
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c))
        return Failure{"unexpected character '" + std::string(1, c) + "' in " + std::string(what)};
      numeric = numeric && is_digit(c);
    }
    // Refuses "01" but not "0" or "01a"; build metadata passes false and keeps "01".
    if (numeric_without_leading_zero && numeric && id.size() > 1 && id[0] == '0')
      return Failure{"invalid leading zero in " + std::string(what) + " identifier"};
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.empty()) return Failure{std::string("empty string, expected a semver version")};
  SemanticVersion version;
  std::size_t pos = 0;
  const std::string_view names[] = {"major version number", "minor version number", "patch version number"};
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto number = read_number(text, pos, names[i]);
    if (!number) return Failure{number.error()};
    *parts[i] = *number;
    if (i < 2) {
      if (pos == text.size()) return Failure{"unexpected end of input while parsing " + std::string(names[i + 1])};
      if (text[pos] != '.')
        return Failure{"unexpected character '" + std::string(1, text[pos]) + "' after " + std::string(names[i])};
      ++pos;
    }
  }
  std::string_view rest = text.substr(pos);
  if (!rest.empty() && rest.front() == '-') {
    const std::size_t plus = rest.find('+');
    // Here rest still begins with "-", so the length is plus - 1: "-rc.1+5" has plus = 5 and
    // yields "rc.1".
    auto pre = read_identifiers(rest.substr(1, plus == std::string_view::npos ? plus : plus - 1), true,
                                "pre-release identifier");
    if (!pre) return Failure{pre.error()};
    version.pre_release = std::move(*pre);
    rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus);
  }
  if (!rest.empty() && rest.front() == '+') {
    auto build = read_identifiers(rest.substr(1), false, "build metadata");
    if (!build) return Failure{build.error()};
    version.build = std::move(*build);
    rest = {};
  }
  if (!rest.empty())
    return Failure{"unexpected character '" + std::string(1, rest.front()) + "' after patch version number"};
  return version;
}

}  // namespace nuvro
