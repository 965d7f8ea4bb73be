#pragma once

#include "shell/startup_platform.hpp"

namespace nuvro {

// Built into test programs only (NUVRO_CRASH_ON_PURPOSE): opens the log as a run does, so that
// crash dumps are kept, then crashes as NUVRO_CRASH says: "null" (the default) writes through a
// null pointer, "stack-overflow" recurses until the stack is gone, "worker-exception" throws on
// a thread of its own and catches nothing, "two-threads" faults on two threads at once.
[[noreturn]] void crash_on_purpose(StartupPlatform& platform);

}  // namespace nuvro
