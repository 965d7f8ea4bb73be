#pragma once

#include <memory>

#include "shell/startup_platform.hpp"

namespace nuvro {

// The platform layer this program is built with. Names the calling (main) thread "main".
std::unique_ptr<StartupPlatform> make_native_platform();

// Flushes standard output and ends the process with `exit_code`.
[[noreturn]] void end_process(int exit_code);

}  // namespace nuvro
