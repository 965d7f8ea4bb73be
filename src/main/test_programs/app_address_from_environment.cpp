// A test build of the program, never shipped: the windows' address comes from the
// NUVRO_TEST_APP_ADDRESS variable when it is set, so that an end-to-end check can serve the web
// application on loopback.
#include <cstdlib>

#include "config/shell_config.hpp"
#include "main/startup.hpp"
#include "shell/native_platform.hpp"

namespace {

nuvro::Result<nuvro::BuiltConfiguration> config_with_test_app_address(const nuvro::IconSource* icons) {
  auto built = nuvro::build_shell_config(icons);
  const char* address = std::getenv("NUVRO_TEST_APP_ADDRESS");
  if (!built || !address || !*address) return built;
  for (auto& window : built->config.windows) window.url = nuvro::WindowUrl::from_text(address);
  return built;
}

}  // namespace

int main() {
  auto platform = nuvro::make_native_platform();
  nuvro::end_process(nuvro::run_program(*platform, config_with_test_app_address));
}
