#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/append_file.hpp"
#include "base/program_diagnostics.hpp"
#include "base/result.hpp"
#include "base/shell_error.hpp"
#include "config/window_icon.hpp"
#include "shell/data_folder_place.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "update/program_updates.hpp"

namespace nuvro {

// What the log's first line tells about the machine, each as a short phrase: the operating system
// and its version, the web view runtime found and its version and channel (or that none was found),
// and how the program was installed ("per user", "per machine", "not installed"); and, where the
// runtime's keeping of its data depends on it, the place of the web view's data folder.
struct StartFacts {
  std::string operating_system;
  std::string web_view_runtime;
  std::string installation;
  std::optional<DataFolderPlace> data_folder;
};

// What start-up needs of the operating system, by concern; each platform layer implements all of
// them as its StartupPlatform, and each part of start-up takes the concern it uses.

// The process: random bytes, a thread, the command line, its executable, its environment.
class ProcessServices {
 public:
  virtual ~ProcessServices() = default;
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
};

// What the run leaves behind it: its diagnostics, its log's files and first line, crash dumps.
class ProgramRecords {
 public:
  virtual ~ProgramRecords() = default;
  // Where diagnostic lines go: the standard error stream, and the log once it is open.
  virtual ProgramDiagnostics& diagnostics() = 0;
  // The user's local application data folder, in which the program's data folder lies.
  virtual Result<std::string> local_app_data() = 0;
  // The files of the program's log; they outlive the diagnostics.
  virtual AppendFileSystem& log_files() = 0;
  // `identifier` is the program's (com.nuvro.desktop), under which installers register it.
  virtual StartFacts start_facts(std::string_view identifier) = 0;
  // From now on a crash of the program leaves a dump in the `crashes` folder of `data_folder`,
  // where the platform writes them; the lines returned tell of dumps earlier runs left.
  virtual std::vector<std::string> keep_crash_dumps(const std::filesystem::path&) { return {}; }
};

// The windows: the default icon and the run loop that shows them.
class WindowingServices {
 public:
  virtual ~WindowingServices() = default;
  // The default window icon's bitmaps, where the platform has them.
  virtual const IconSource* icon_source() = 0;
  virtual Result<std::unique_ptr<RunLoop>, ShellError> create_run_loop(WindowServices services) = 0;
};

// The program's own updater for this run; nothing where the system's package manager updates the
// program instead.
class UpdateServices {
 public:
  virtual ~UpdateServices() = default;
  virtual std::unique_ptr<ProgramUpdates> program_updates(const UpdateContext&) { return nullptr; }
};

class StartupPlatform : public ProcessServices,
                        public ProgramRecords,
                        public WindowingServices,
                        public UpdateServices {};

// How a platform layer's start-up services make its run loop.
using RunLoopFactory = std::function<Result<std::unique_ptr<RunLoop>, ShellError>(WindowServices)>;

}  // namespace nuvro
