// Percent-decoding and content sniffing: the first line is a path, the rest a file's content.
// Decoding always gives UTF-8; sniffing always names a type.
#include <cstdlib>

#include "content/mime_type.hpp"
#include "content/percent_decoding.hpp"
#include "fuzz_input.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(decoding_and_sniffing) {
  auto [path, content] = fuzzing::first_line(fuzzing::as_text(data, size));
  const std::string decoded = percent_decode_lossy(path);
  if (utf8_lossy(decoded) != decoded) std::abort();  // already valid UTF-8
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  if (mime_type_for(bytes, decoded).empty()) std::abort();
  (void)sniffs_as_html(bytes);
  return 0;
}
