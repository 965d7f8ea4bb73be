#pragma once

#include <functional>
#include <memory>

#include <iostream>

#include "platform/windows/diagnostics/log_files.hpp"
#include "platform/windows/window/icon_resource.hpp"
#include "shell/startup_platform.hpp"

namespace nuvro::windows_platform {

// Start-up services of Windows: ProcessPrng (BCryptGenRandom where it is missing), threads with a
// reserved stack, GetCommandLineW split by the Windows rules, the executable's folder, the
// process environment and the icon resource 32512. The run loop comes from `make_run_loop`.
class WindowsStartupPlatform final : public StartupPlatform {
 public:
  explicit WindowsStartupPlatform(RunLoopFactory make_run_loop) : make_run_loop_(std::move(make_run_loop)) {}

  void fill_random(std::span<std::uint8_t, 16> bytes) override;
  bool run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) override;
  std::vector<std::string> command_line() override;
  std::optional<std::string> executable_folder() override;
  Status<std::string> set_environment(std::string_view name, std::string_view value) override;
  const IconSource* icon_source() override { return &icons_; }
  Result<std::unique_ptr<RunLoop>, ShellError> create_run_loop(WindowServices services) override;
  ProgramDiagnostics& diagnostics() override { return diagnostics_; }
  Result<std::string> local_app_data() override;
  AppendFileSystem& log_files() override { return log_files_; }
  StartFacts start_facts(std::string_view identifier) override;
  std::vector<std::string> keep_crash_dumps(const std::filesystem::path& data_folder) override;
  std::unique_ptr<ProgramUpdates> program_updates(const UpdateContext& context) override;

 private:
  RunLoopFactory make_run_loop_;
  ResourceIconSource icons_;
  WindowsLogFiles log_files_;  // before the diagnostics, whose log uses them
  ProgramDiagnostics diagnostics_{std::cerr};
};

// Splits a command line by the rules of CommandLineToArgvW.
std::vector<std::string> split_command_line(const wchar_t* command_line);

// Names the calling thread where the system can (SetThreadDescription, looked up at run time).
void name_current_thread(std::string_view name);

}  // namespace nuvro::windows_platform
