/*
 * Builds the ordinary configuration and replaces its version; a failed build passes through.
 */
#include "main/test_version.hpp"

namespace nuvro {

Result<BuiltConfiguration> config_with_test_version(const IconSource* icons) {
  auto built = build_shell_config(icons);
  if (built) built->config.version = NUVRO_TEST_VERSION;
  return built;
}

}  // namespace nuvro
