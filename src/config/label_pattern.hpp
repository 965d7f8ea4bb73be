#pragma once

#include <string_view>

namespace nuvro {

// Shell-style wildcard for labels: "*" any run, "?" one character, "[...]" a class ("[!...]"
// negated, ranges "a-z"). Letters compare case-sensitively; "/" and "\" are the same character.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace nuvro
