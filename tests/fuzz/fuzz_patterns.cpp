// URL patterns and label patterns: the first line is a pattern, the second an address or label.
// Matching takes time in proportion to the pattern and the text, never more.
#include "config/label_pattern.hpp"
#include "config/url_pattern.hpp"
#include "fuzz_input.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(patterns) {
  auto [pattern, rest] = fuzzing::first_line(fuzzing::as_text(data, size));
  auto [text, ignored] = fuzzing::first_line(rest);
  if (auto compiled = UrlPattern::compile(pattern)) (void)compiled->matches(text);
  (void)label_pattern_matches(pattern, text);
  return 0;
}
