#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/invoke_key.hpp"
#include "base/result.hpp"
#include "bridge/command_group.hpp"
#include "config/shell_config.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "shell/startup_platform.hpp"

namespace nuvro {

inline constexpr std::string_view config_thread_name = "generated bexil context creation";
inline constexpr std::size_t config_thread_stack_bytes = std::size_t{8} * 1024 * 1024;
inline constexpr int start_failure_exit_code = 1;

using ConfigBuilder = std::function<Result<BuiltConfiguration>(const IconSource*)>;

// Command groups registered after the built-in ones (none in this program; tests add theirs).
using ExtraGroups = std::vector<std::shared_ptr<CommandGroup>>;

struct ReadyShell {
  std::unique_ptr<ShellManager> shell;
  std::unique_ptr<RunLoop> loop;
};

// Start-up steps 4 to 11: shared state, the fixed-runtime variable, the run loop, the command
// groups and the command line. A failure is the diagnostic line to write.
Result<ReadyShell> start_shell(BuiltConfiguration built, InvokeKey key, std::string invoke_script,
                               StartupPlatform& platform, const ExtraGroups& extra_groups = {});

// The whole program: start-up in its fixed order, then the run loop. Returns the exit status
// with which the process is to end.
int run_program(StartupPlatform& platform, const ConfigBuilder& build_config = build_shell_config,
                const ExtraGroups& extra_groups = {});

}  // namespace nuvro
