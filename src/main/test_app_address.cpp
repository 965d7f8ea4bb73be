/*
 * Builds the ordinary configuration and points every window at one address from the environment.
 */
#include "main/test_app_address.hpp"

#include <cstdlib>

namespace nuvro {

Result<BuiltConfiguration> config_with_test_app_address(const IconSource* icons) {
  auto built = build_shell_config(icons);
  const char* address = std::getenv("NUVRO_TEST_APP_ADDRESS");
  // An unset and an empty variable both leave the configuration as built.
  if (!built || !address || !*address) return built;
  for (auto& window : built->config.windows) window.url = WindowUrl::from_text(address);
  return built;
}

}  // namespace nuvro
