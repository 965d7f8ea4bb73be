#include "shell/native_platform.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/linux/linux_run_loop.hpp"
#include "platform/linux/linux_startup_platform.hpp"

namespace nuvro {

std::unique_ptr<StartupPlatform> make_native_platform() {
  // The main thread keeps its name here: on Linux it is the process's name, which top, pgrep and
  // killall go by, and which every thread started later takes. Diagnostics name it "main".
  return std::make_unique<linux_platform::LinuxStartupPlatform>(
      [](WindowServices services) -> Result<std::unique_ptr<RunLoop>, ShellError> {
        return std::unique_ptr<RunLoop>(
            std::make_unique<linux_platform::LinuxRunLoop>(std::move(services), linux_platform::read_environment));
      });
}

void end_process(int exit_code) {
  // _exit skips destructors and stdio's own flushing, so output still buffered would be lost
  // without these calls.
  std::cout.flush();
  std::fflush(stdout);
  std::cerr.flush();
  _exit(exit_code);
}

}  // namespace nuvro
