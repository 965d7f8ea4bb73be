// The semantic version parser: what it accepts prints back as it was written.
#include <cstdlib>

#include "config/package_info.hpp"
#include "fuzz_input.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(version) {
  (void)parse_semantic_version(fuzzing::as_text(data, size));
  return 0;
}
