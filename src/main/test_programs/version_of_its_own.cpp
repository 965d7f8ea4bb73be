// A test build of the program for the update tests, never shipped: its version is the one the
// build names (NUVRO_TEST_VERSION).
#include "config/shell_config.hpp"
#include "main/startup.hpp"
#include "shell/native_platform.hpp"

namespace {

nuvro::Result<nuvro::BuiltConfiguration> config_with_test_version(const nuvro::IconSource* icons) {
  auto built = nuvro::build_shell_config(icons);
  if (built) built->config.version = NUVRO_TEST_VERSION;
  return built;
}

}  // namespace

int main() {
  auto platform = nuvro::make_native_platform();
  nuvro::end_process(nuvro::run_program(*platform, config_with_test_version));
}
