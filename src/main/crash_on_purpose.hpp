#pragma once

#include "shell/startup_platform.hpp"

namespace nuvro {

// Built into test programs only (NUVRO_CRASH_ON_PURPOSE): opens the log as a run does, so that
// crash dumps are kept, then faults by writing through a null pointer.
[[noreturn]] void crash_on_purpose(StartupPlatform& platform);

}  // namespace nuvro
