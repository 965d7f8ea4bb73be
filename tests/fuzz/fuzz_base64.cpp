// Base64 as DevTools carries bodies: whatever decodes encodes back to text that decodes the same.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "platform/linux/web_view/base64.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(base64) {
  const auto decoded = linux_platform::base64_decode(fuzzing::as_text(data, size));
  if (decoded) {
    const auto again = linux_platform::base64_decode(linux_platform::base64_encode(*decoded));
    if (!again || *again != *decoded) std::abort();
  }
  (void)linux_platform::base64_encode(std::span(data, size));
  return 0;
}
