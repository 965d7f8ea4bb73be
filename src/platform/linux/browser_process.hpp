#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace nuvro::linux_platform {

// A browser started with a debugging pipe on its descriptors 3 (commands in) and 4 (messages out).
struct BrowserProcess {
  pid_t pid = -1;
  int to_browser = -1;
  int from_browser = -1;
};

// Starts `executable` with `arguments`; its standard output and error go to `log_file`.
Result<BrowserProcess> launch_browser(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::string& log_file);

// Waits up to `seconds` for the process to end, then kills it. The exit status as waitpid gives
// it, or nothing when it had to be killed.
std::optional<int> reap_browser(pid_t pid, double seconds);

// "exit code N" or "signal N" for a waitpid status.
std::string describe_exit(int status);

// Splits a browser argument string at spaces, keeping double-quoted parts together.
std::vector<std::string> split_arguments(const std::string& text);

}  // namespace nuvro::linux_platform
