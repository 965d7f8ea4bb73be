#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "config/shell_config.hpp"
#include "shell/result.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_error.hpp"
#include "shell/shell_manager.hpp"

namespace nuvro {

inline constexpr std::string_view config_thread_name = "generated bexil context creation";
inline constexpr std::size_t config_thread_stack_bytes = std::size_t{8} * 1024 * 1024;
inline constexpr int start_failure_exit_code = 1;

// What start-up needs of the operating system; each platform layer implements it.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;

  // 16 bytes from the cryptographic random source.
  virtual void fill_random(std::span<std::uint8_t, 16> bytes) = 0;
  // Runs `work` on a new thread with the given name and stack reservation and waits for it to
  // end; false when the thread could not be created.
  virtual bool run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) = 0;
  // The command line split into arguments by the platform's rules.
  virtual std::vector<std::string> command_line() = 0;
  // The folder of the program's own executable, when it can be told and is valid text.
  virtual std::optional<std::string> executable_folder() = 0;
  virtual Status<std::string> set_environment(std::string_view name, std::string_view value) = 0;
  // The default window icon's bitmaps, where the platform has them.
  virtual const IconSource* icon_source() = 0;
  virtual Result<std::unique_ptr<RunLoop>, ShellError> create_run_loop(std::shared_ptr<ShellManager> shell) = 0;
  // The standard error stream.
  virtual std::ostream& diagnostics() = 0;
};

// How a platform layer's start-up services make its run loop.
using RunLoopFactory = std::function<Result<std::unique_ptr<RunLoop>, ShellError>(std::shared_ptr<ShellManager>)>;

using ConfigBuilder = std::function<Result<BuiltConfiguration>(const IconSource*)>;

struct ReadyShell {
  std::shared_ptr<ShellManager> shell;
  std::unique_ptr<RunLoop> loop;
};

// Start-up steps 4 to 11: shared state, the fixed-runtime variable, the run loop, the command
// groups and the shared values. A failure is the diagnostic line to write.
// Command groups registered after the built-in ones (none in this program).
using ExtraGroups = std::vector<std::shared_ptr<CommandGroup>>;

Result<ReadyShell> start_shell(BuiltConfiguration built, InvokeKey key, std::string invoke_script,
                               StartupPlatform& platform, const ExtraGroups& extra_groups = {});

// The whole program: start-up in its fixed order, then the run loop. Returns the exit status
// with which the process is to end.
int run_program(StartupPlatform& platform, const ConfigBuilder& build_config = build_shell_config,
                const ExtraGroups& extra_groups = {});

}  // namespace nuvro
