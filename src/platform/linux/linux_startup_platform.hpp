#pragma once

#include <functional>
#include <iostream>
#include <memory>

#include "platform/linux/diagnostics/log_files.hpp"
#include "shell/startup_platform.hpp"

namespace nuvro::linux_platform {

// Start-up services of Linux: getrandom, POSIX threads, /proc/self for the command line and the
// executable's folder. The run loop comes from `make_run_loop`.
class LinuxStartupPlatform final : public StartupPlatform {
 public:
  explicit LinuxStartupPlatform(RunLoopFactory make_run_loop);

  void fill_random(std::span<std::uint8_t, 16> bytes) override;
  bool run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) override;
  std::vector<std::string> command_line() override;
  std::optional<std::string> executable_folder() override;
  Status<std::string> set_environment(std::string_view name, std::string_view value) override;
  const IconSource* icon_source() override { return nullptr; }
  Result<std::unique_ptr<RunLoop>, ShellError> create_run_loop(WindowServices services) override;
  ProgramDiagnostics& diagnostics() override { return diagnostics_; }
  Result<std::string> local_app_data() override;
  AppendFileSystem& log_files() override { return log_files_; }
  StartFacts start_facts(std::string_view identifier) override;

 private:
  RunLoopFactory make_run_loop_;
  LinuxLogFiles log_files_;  // before the diagnostics, whose log uses them
  ProgramDiagnostics diagnostics_{std::cerr};
};

// Linux keeps thread names to 15 bytes; longer names are cut there.
void name_current_thread(std::string_view name);

}  // namespace nuvro::linux_platform
