#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace nuvro::linux_platform {

// A browser started with a debugging pipe on its descriptors 3 (commands in) and 4 (messages out),
// as the leader of a process group of its own, which its helper processes join.
struct BrowserProcess {
  pid_t pid = -1;
  int to_browser = -1;
  int from_browser = -1;
};

// Starts `executable` with `arguments`; its standard output and error go to the file
// "browser.log" of `data_folder` (opened without following a link there; nowhere when it cannot be).
Result<BrowserProcess> launch_browser(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::string& data_folder);

// The exit status of the process if it has ended, as waitpid gives it; it is reaped then.
std::optional<int> exit_status_now(pid_t pid);

// Ends the browser's process group at once.
void kill_browser(pid_t pid);

// Waits up to `seconds` for the process to end, then ends its process group. The exit status as
// waitpid gives it, or nothing when it had to be killed.
std::optional<int> reap_browser(pid_t pid, double seconds);

// "exit code N" or "signal N" for a waitpid status.
std::string describe_exit(int status);

// Splits a browser argument string at spaces, keeping double-quoted parts together.
std::vector<std::string> split_arguments(const std::string& text);

}  // namespace nuvro::linux_platform
