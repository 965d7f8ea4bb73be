/*
 * Compares a whole label with a wildcard pattern in a forward scan that remembers only the latest
 * "*" and goes back to it on a mismatch, parsing a bracket class anew whenever the scan meets one.
 */
#include "config/label_pattern.hpp"

#include <optional>

namespace nuvro {
namespace {

bool same_label_char(char a, char b) {
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  return a == b || (is_sep(a) && is_sep(b));
}

// Matches a "[...]" class at pattern[pos] against c; returns the index after the class, or
// nullopt when the class does not close (then "[" is an ordinary character).
std::optional<std::size_t> match_class(std::string_view pattern, std::size_t pos, char c, bool& matched) {
  std::size_t i = pos + 1;
  const bool negated = i < pattern.size() && pattern[i] == '!';
  if (negated) ++i;
  bool hit = false;
  bool first = true;
  for (; i < pattern.size(); ++i) {
    // A "]" straight after "[" or "[!" is a member, not the end: "[]a]" accepts "]" or "a", while
    // "[]" alone stays unclosed.
    if (pattern[i] == ']' && !first) {
      matched = hit != negated;
      return i + 1;
    }
    first = false;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hit = hit || (c >= pattern[i] && c <= pattern[i + 2]);
      i += 2;
    } else {
      hit = hit || same_label_char(pattern[i], c);
    }
  }
  return std::nullopt;
}

bool glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        // Tries the empty run first: "a*bc" against "abbc" fails at the second "b", goes back with
        // star_t = 2 and then matches "bc" to the end.
        star_p = p++;
        star_t = t;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        if (auto next = match_class(pattern, p, text[t], matched)) {
          if (matched) {
            p = *next, ++t;
            advanced = true;
          }
        } else if (same_label_char(pc, text[t])) {
          ++p, ++t;
          advanced = true;
        }
      } else if (pc == '?' || same_label_char(pc, text[t])) {
        ++p, ++t;
        advanced = true;
      }
    }
    if (advanced) continue;
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    // Lengthening the latest run is enough, since an earlier "*" could gain nothing that this one
    // cannot absorb.
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool label_pattern_matches(std::string_view pattern, std::string_view label) { return glob(pattern, label); }

}  // namespace nuvro
