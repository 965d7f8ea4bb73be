#pragma once

#include <string>
#include <string_view>

namespace nuvro {

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stays as it is. Byte
// sequences that are not valid UTF-8 become U+FFFD, one for each maximal invalid subpart.
std::string percent_decode_lossy(std::string_view text);

// Replaces invalid UTF-8 in `bytes` by U+FFFD (maximal subparts, as the WHATWG decoder does).
std::string utf8_lossy(std::string_view bytes);

}  // namespace nuvro
