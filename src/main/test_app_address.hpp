#pragma once

#include "config/shell_config.hpp"

namespace nuvro {

// Built into test programs only (NUVRO_TEST_APP_ADDRESS): the configuration with the windows'
// address taken from the NUVRO_TEST_APP_ADDRESS variable when it is set, so that an end-to-end
// check can serve the web application on loopback.
Result<BuiltConfiguration> config_with_test_app_address(const IconSource* icons);

}  // namespace nuvro
