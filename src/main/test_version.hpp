#pragma once

#include "config/shell_config.hpp"

namespace nuvro {

// Built into the update tests' programs only (NUVRO_TEST_VERSION): the configuration with the
// program's version set to the one the test program stands for.
Result<BuiltConfiguration> config_with_test_version(const IconSource* icons);

}  // namespace nuvro
