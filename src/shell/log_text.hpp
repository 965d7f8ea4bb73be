#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvro {

// Outside text made safe for one line of a log: in double quotes, with every control character,
// line or paragraph separator and bidirectional formatting character escaped as in JSON ("\n",
// "\u2028"), bytes
// that are not UTF-8 as "\xNN", and at most `longest` bytes of the text shown; a cut text is
// followed by "... (N bytes)".
std::string quoted_for_log(std::string_view text, std::size_t longest = 128);

}  // namespace nuvro
