/*
 * Sets up the log where the shell configuration can be built, then ends the process with a fault.
 */
#include "main/crash_on_purpose.hpp"

#include <cstdlib>

#include "config/shell_config.hpp"
#include "main/program_log.hpp"

namespace nuvro {

void crash_on_purpose(StartupPlatform& platform) {
  if (auto built = build_shell_config(platform.icon_source())) {
    open_program_log(platform, built->config.name, built->config.version, built->config.identifier);
    platform.diagnostics().log_line("crashing on purpose (a test build)");
  }
  // Volatile on pointer and target keeps the compiler from dropping the write.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  std::abort();
}

}  // namespace nuvro
