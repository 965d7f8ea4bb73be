#pragma once

#include <vector>

#include "base/diagnostics.hpp"
#include "config/window_entry.hpp"
#include "shell/run_loop.hpp"

namespace nuvro {

// Exit status of a run whose windows could not be created.
inline constexpr int setup_failure_exit_code = 1;

// Runs the program from the first window to the end: creates the windows of `windows` whose create
// flag is set on Ready, lets the exit go ahead when the last window is gone, and returns the exit
// code with which the process is to end. A failure to create the windows writes
// "Failed to setup app: " and the error to `diagnostics` and gives a non-zero code.
int run_shell(const std::vector<WindowEntry>& windows, RunLoop& loop, Diagnostics& diagnostics);

}  // namespace nuvro
