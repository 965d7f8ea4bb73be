/*
 * Supplies the Windows startup platform and the process exit to the portable shell.
 */
#include "shell/native_platform.hpp"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/windows/windows_run_loop.hpp"
#include "platform/windows/windows_startup_platform.hpp"

namespace nuvro {

std::unique_ptr<StartupPlatform> make_native_platform() {
  windows_platform::name_current_thread("main");
  // The run loop is not created here but when the platform calls this factory with its services.
  return std::make_unique<windows_platform::WindowsStartupPlatform>(
      [](WindowServices services) -> Result<std::unique_ptr<RunLoop>, ShellError> {
        auto loop = windows_platform::WindowsRunLoop::create(std::move(services));
        if (!loop) return Failure{loop.error()};
        return std::unique_ptr<RunLoop>(std::move(*loop));
      });
}

// Buffers are flushed first because ExitProcess unwinds no stack; std::cout precedes stdout, into
// which it may write.
void end_process(int exit_code) {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr.flush();
  ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace nuvro
