#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/shell_error.hpp"
#include "config/window_entry.hpp"
#include "shell/run_loop.hpp"

namespace nuvro {

// Exit status of a run whose windows could not be created.
inline constexpr int setup_failure_exit_code = 1;

// "Failed to setup app: " and the error: what a run says when a window could not be made.
std::string setup_failure_line(const ShellError& error);

// Runs the program from the first window to the end: creates the windows of `windows` whose create
// flag is set on Ready, lets the exit go ahead when the last window is gone, and returns the exit
// code with which the process is to end. A failure to create the windows writes
// "Failed to setup app: " and the error to `diagnostics` and gives a non-zero code.
// `windows_created` runs once, when every window and its first navigation are under way.
int run_shell(const std::vector<WindowEntry>& windows, RunLoop& loop, Diagnostics& diagnostics,
              const std::function<void()>& windows_created = {});

}  // namespace nuvro
