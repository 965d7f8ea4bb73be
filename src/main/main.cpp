/*
 * Creates the native platform and hands it to the one start-up path chosen at compile time: a
 * deliberate crash, a run with a test configuration, or the ordinary run. With several macros
 * defined, the first one tested wins.
 */
#include "main/startup.hpp"
#include "shell/native_platform.hpp"
#if defined(NUVRO_CRASH_ON_PURPOSE)
#include "main/crash_on_purpose.hpp"
#elif defined(NUVRO_TEST_APP_ADDRESS)
#include "main/test_app_address.hpp"
#elif defined(NUVRO_TEST_VERSION)
#include "main/test_version.hpp"
#endif

int main() {
  auto platform = nuvro::make_native_platform();
#if defined(NUVRO_CRASH_ON_PURPOSE)
  nuvro::crash_on_purpose(*platform);
#elif defined(NUVRO_TEST_APP_ADDRESS)
  nuvro::end_process(nuvro::run_program(*platform, nuvro::config_with_test_app_address));
#elif defined(NUVRO_TEST_VERSION)
  nuvro::end_process(nuvro::run_program(*platform, nuvro::config_with_test_version));
#endif
  nuvro::end_process(nuvro::run_program(*platform));
}
