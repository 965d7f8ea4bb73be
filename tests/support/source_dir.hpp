#pragma once

#include <cstdlib>
#include <string>

namespace nuvro::testing {

// The project's source folder: NUVRO_SOURCE_DIR from the environment when set (the tests run on
// another machine than the one that built them), else the folder the build was made from.
inline std::string source_dir() {
  const char* variable = std::getenv("NUVRO_SOURCE_DIR");
  return variable && *variable ? std::string(variable) : std::string(NUVRO_SOURCE_DIR);
}

}  // namespace nuvro::testing
