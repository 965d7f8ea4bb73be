/*
 * Runs the program's start-up against a FakePlatform, which stands in for threads, environment,
 * log files, updates and the run loop. A test sets the platform's fields to choose what fails,
 * runs the program, then compares the exit code, the text in err and what the platform and its
 * LoopRecord noted. The order under test is the configuration on its own thread, updates that are
 * applied before the start, the run loop, the main window on Ready, and then the check for new
 * updates. The record lives in the platform because the program owns and destroys the loop.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <sstream>
#include <thread>

#include "base/invoke_key.hpp"
#include "bridge/command_group_registry.hpp"
#include "bridge/page_scripts.hpp"
#include "support/memory_files.hpp"

namespace nuvro {
namespace {

// What the shell asked of the run loop; it outlives the loop.
struct LoopRecord {
  std::vector<std::string> created;
  std::vector<std::string> events;
  // Set before the run, to make create_window fail with it.
  std::optional<ShellError> window_failure;
  std::optional<int> quit_code;
  bool released = false;
};

// A run loop that records into a LoopRecord. Its run reports Ready, then, unless the shell quit,
// ExitRequested and Exit as a loop does once the last window has closed.
class RecordingRunLoop final : public RunLoop {
 public:
  explicit RecordingRunLoop(LoopRecord& record) : record_(record) {}

  int run(EventHandler handler) override {
    record_.events.emplace_back("ready");
    handler({RunEvent::Kind::ready, std::nullopt});
    // quit only stores the code, and it may be called from inside the Ready handler, so the stop
    // takes effect here: the later events are neither recorded nor sent, and run returns that
    // code.
    if (record_.quit_code) return *record_.quit_code;
    record_.events.emplace_back("exit_requested");
    handler({RunEvent::Kind::exit_requested, std::nullopt});
    record_.events.emplace_back("exit");
    handler({RunEvent::Kind::exit, std::nullopt});
    return 0;
  }
  void quit(int exit_code) override { record_.quit_code = exit_code; }
  // Runs the work before returning, on the calling thread, so the tests need no queue and see its
  // effects at once.
  void post(Task work) override { work(); }
  void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) override {
    // done is called once on either path, before create_window returns; a window that failed is
    // not put in created.
    if (record_.window_failure) return done(Failure{*record_.window_failure});
    record_.created.push_back(entry.label);
    done(Done{});
  }
  void release_windows() override { record_.released = true; }

 private:
  LoopRecord& record_;
};

class FakePlatform final : public StartupPlatform {
 public:
  // Z85 turns four bytes into five characters, so these 16 make a key of 20. The second eight
  // bytes repeat the first, and so does the text of the key expected below.
  std::array<std::uint8_t, 16> random{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                      0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  bool thread_creation_fails = false;
  std::string thread_name;
  std::size_t thread_stack = 0;
  std::vector<std::string> arguments{"nuvro.exe"};
  std::optional<std::string> exe_folder = "/opt/nuvro";
  std::map<std::string, std::string> environment;
  std::optional<std::string> environment_failure;
  std::optional<ShellError> run_loop_failure;
  std::optional<ShellError> window_failure;
  bool run_loop_asked = false;     // start-up went as far as the run loop
  std::optional<LoopRecord> loop;  // set once the run loop was created
  std::ostringstream err;
  testing::MemoryFiles files;  // before the diagnostics, whose log uses them
  // Members are destroyed in reverse order, so this one goes while err, which it writes to, and
  // files are still there.
  ProgramDiagnostics err_lines{err};
  std::filesystem::path app_data = std::filesystem::path(::testing::TempDir()) / "startup-test-app-data";
  std::optional<std::string> app_data_failure;
  StartFacts facts{"Test OS 1.0", "Test Runtime 2.0 (stable channel)", "not installed", {}};

  void fill_random(std::span<std::uint8_t, 16> bytes) override {
    std::copy(random.begin(), random.end(), bytes.begin());
  }
  // The work really runs on another thread, but join holds the caller until it is over, so the
  // tests can read the platform's fields without locks. The stack size is only recorded, as
  // std::thread has no way to ask for one. When creation fails the work is not run.
  bool run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) override {
    if (thread_creation_fails) return false;
    thread_name = name;
    thread_stack = stack_bytes;
    std::thread(std::move(work)).join();
    return true;
  }
  std::vector<std::string> command_line() override { return arguments; }
  std::optional<std::string> executable_folder() override { return exe_folder; }
  Status<std::string> set_environment(std::string_view name, std::string_view value) override {
    if (environment_failure) return Failure{*environment_failure};
    environment[std::string(name)] = value;
    return Done{};
  }
  const IconSource* icon_source() override { return nullptr; }
  Result<std::unique_ptr<RunLoop>, ShellError> create_run_loop(WindowServices) override {
    // Set before the failure is looked at, so a test can tell a loop that was never asked for from
    // one that could not be made; in both cases loop stays empty.
    run_loop_asked = true;
    if (run_loop_failure) return Failure{*run_loop_failure};
    // The failure is copied into the new record. The loop keeps a reference to that record, which
    // therefore has to stay in place for as long as the loop lives.
    loop.emplace().window_failure = window_failure;
    return std::unique_ptr<RunLoop>(std::make_unique<RecordingRunLoop>(*loop));
  }
  ProgramDiagnostics& diagnostics() override { return err_lines; }
  Result<std::string> local_app_data() override {
    if (app_data_failure) return Failure{*app_data_failure};
    return app_data.string();
  }
  AppendFileSystem& log_files() override { return files; }
  StartFacts start_facts(std::string_view) override { return facts; }

  // The platform's updater, when the test gives one: what it was asked, in order.
  bool has_updates = false;
  bool apply_before_start_answer = false;
  std::vector<std::string> update_calls;
  std::optional<UpdateContext> update_context;
  // Defined after RecordingUpdates, which in turn needs FakePlatform to be complete.
  std::unique_ptr<ProgramUpdates> program_updates(const UpdateContext& context) override;
};

class RecordingUpdates final : public ProgramUpdates {
 public:
  explicit RecordingUpdates(FakePlatform& platform) : platform_(platform) {}
  bool apply_before_start() override {
    platform_.update_calls.emplace_back(platform_.loop ? "apply_before_start after the run loop"
                                                       : "apply_before_start");
    return platform_.apply_before_start_answer;
  }
  void start_checking() override {
    // Reads the loop record without a check, so this call is valid only once the run loop exists.
    // The count shows whether the main window came first.
    platform_.update_calls.emplace_back("start_checking, windows: " + std::to_string(platform_.loop->created.size()));
  }
  void finish(bool user_quit) override { platform_.update_calls.emplace_back(user_quit ? "finish: quit" : "finish"); }

 private:
  FakePlatform& platform_;
};

std::unique_ptr<ProgramUpdates> FakePlatform::program_updates(const UpdateContext& context) {
  update_context = context;
  if (!has_updates) return nullptr;
  return std::make_unique<RecordingUpdates>(*this);
}

ConfigBuilder with_install_mode(const WebviewInstallMode& mode) {
  // The lambda holds its own copy of mode, since it may be called after the argument is gone. A
  // failed build is handed on unchanged.
  return [mode](const IconSource* icons) {
    auto built = build_shell_config(icons);
    if (built) built->config.webviewInstallMode = mode;
    return built;
  };
}

TEST(Startup, NormalRunCreatesTheMainWindowAndEndsWithZeroAndNoOutput) {
  FakePlatform platform;
  ASSERT_EQ(run_program(platform), 0);
  EXPECT_EQ(platform.err.str(), "");
  EXPECT_EQ(platform.loop->created, (std::vector<std::string>{"main"}));
  EXPECT_EQ(platform.loop->events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  EXPECT_TRUE(platform.loop->released);
  EXPECT_EQ(platform.thread_name, "generated bexil context creation");
  // 8 * 1024 * 1024, the 8MiB named in the message when the thread cannot be made.
  EXPECT_EQ(platform.thread_stack, 8388608u);
}

TEST(Startup, EachRunStartsItsLogWithTheStartLineInTheDataFolder) {
  FakePlatform platform;
  std::filesystem::remove_all(platform.app_data);
  ASSERT_EQ(run_program(platform), 0);
  const auto lines = platform.files.lines(platform.app_data / "com.nuvro.desktop" / "logs" / "nuvro.log");
  ASSERT_FALSE(lines.empty());
  const std::string& first = lines.front();
  // The first 24 characters of the line are left out; the rest must match to its end.
  EXPECT_EQ(first.substr(24), " Nuvro " NUVRO_VERSION
                              " started; system: Test OS 1.0; web view runtime: Test Runtime 2.0 (stable channel); "
                              "installed: not installed");
}

TEST(Startup, WithoutADataFolderTheRunGoesOnAndSaysNoLogIsKept) {
  FakePlatform platform;
  platform.app_data_failure = "neither XDG_DATA_HOME nor HOME names an absolute folder";
  ASSERT_EQ(run_program(platform), 0);
  EXPECT_EQ(platform.err.str(), "nuvro: no log is kept: neither XDG_DATA_HOME nor HOME names an absolute folder\n");
  EXPECT_EQ(platform.loop->created, (std::vector<std::string>{"main"}));
}

TEST(Startup, SharedStateHoldsKeyScriptGroupsAndArguments) {
  FakePlatform platform;
  platform.arguments = {"nuvro.exe", "--flag", "quoted argument"};
  InvokeKey key = make_invoke_key([&](std::span<std::uint8_t, 16> bytes) { platform.fill_random(bytes); });
  // The key's text has to be read before the key is moved into start_shell on the next line.
  std::string script = render_invoke_script("", os_name, fetch_channel_data_command, key.text());
  auto ready = start_shell(*build_shell_config(nullptr), std::move(key), std::move(script), platform);
  ASSERT_TRUE(ready) << ready.error();
  const ShellManager& shell = *ready->shell;

  EXPECT_EQ(shell.invoke_key.text(), "HelloWorldHelloWorld");  // Z85 of the fake random bytes
  EXPECT_NE(shell.invoke_script.find("JSON.parse('\"HelloWorldHelloWorld\"')"), std::string::npos);
  EXPECT_EQ(shell.command_groups.names(),
            (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                      "__BEXIL_CHANNEL__"}));
  EXPECT_EQ(shell.arguments, platform.arguments);
}

TEST(Startup, CommandLineArgumentsChangeNothing) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"nuvro.exe"},
      {"nuvro.exe", "--help"},
      {"nuvro.exe", "\"quoted \\\" argument\"", "C:\\Program Files\\x", "", "--remote-debugging-port=9222"},
  };
  for (const auto& arguments : command_lines) {
    FakePlatform platform;
    platform.arguments = arguments;
    EXPECT_EQ(run_program(platform), 0);
    EXPECT_EQ(platform.err.str(), "");
    EXPECT_EQ(platform.loop->created, (std::vector<std::string>{"main"}));
    // The shell keeps the arguments, but none is passed on through a variable, not even the
    // browser switch in the last row.
    EXPECT_TRUE(platform.environment.empty());
  }
}

TEST(Startup, ThreadCreationFailureEndsTheStartWithItsDiagnostic) {
  FakePlatform platform;
  platform.thread_creation_fails = true;
  EXPECT_NE(run_program(platform), 0);
  const std::string err = platform.err.str();
  // The search stops at the colon, so the place within startup.cpp may change without breaking the
  // test.
  EXPECT_NE(err.find("thread 'main' stopped at src/main/startup.cpp:"), std::string::npos) << err;
  EXPECT_NE(err.find("Nuvro could not start: unable to create thread with 8MiB stack"), std::string::npos) << err;
  EXPECT_FALSE(platform.run_loop_asked);
}

TEST(Startup, ConfigurationFaultEndsTheStart) {
  // One builder returns its failure, the other throws. An exception that left the work of a
  // std::thread would end the process through std::terminate, so it has to be caught on that
  // thread and reported like the first.
  const std::vector<std::pair<std::string, ConfigBuilder>> faults = {
      {"invalid version",
       [](const IconSource*) -> Result<BuiltConfiguration> { return Failure{std::string("invalid version 1.0")}; }},
      {"thrown", [](const IconSource*) -> Result<BuiltConfiguration> { throw std::runtime_error("thrown fault"); }},
  };
  for (const auto& [name, builder] : faults) {
    FakePlatform platform;
    EXPECT_NE(run_program(platform, builder), 0) << name;
    const std::string err = platform.err.str();
    EXPECT_NE(err.find("thread 'generated bexil context creation' faulted: "), std::string::npos) << err;
    EXPECT_NE(err.find("Nuvro could not start: the generated configuration failed during its creation"),
              std::string::npos)
        << err;
    EXPECT_FALSE(platform.run_loop_asked) << name;
  }
}

TEST(Startup, RunLoopCreationFailureEndsTheStartBeforeAnyWindow) {
  FakePlatform platform;
  platform.run_loop_failure = ShellError::runtime("cannot open display");
  EXPECT_NE(run_program(platform), 0);
  EXPECT_NE(platform.err.str().find("Nuvro could not start: runtime: runtime error: cannot open display"),
            std::string::npos)
      << platform.err.str();
  EXPECT_FALSE(platform.loop);
}

TEST(Startup, WindowCreationFailureEndsTheRunWithSetupDiagnostic) {
  FakePlatform platform;
  platform.window_failure = ShellError::runtime("Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(run_program(platform), 1);
  EXPECT_EQ(platform.err.str(),
            "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed\n");
  // The window is asked for while Ready is handled; its failure leads to quit with code 1, so the
  // loop stops before the other two events.
  EXPECT_EQ(platform.loop->events, (std::vector<std::string>{"ready"}));
}

TEST(Startup, UpdatesAreAppliedBeforeTheWindowCheckedAfterItAndRunAtAQuit) {
  {
    FakePlatform platform;
    platform.has_updates = true;
    ASSERT_EQ(run_program(platform), 0);
    // The recorded texts prove the order: no run loop yet at the first call, and one window
    // created before checking starts. The last shows that user_quit is true when the loop ends
    // without a failure.
    EXPECT_EQ(platform.update_calls,
              (std::vector<std::string>{"apply_before_start", "start_checking, windows: 1", "finish: quit"}));
    EXPECT_EQ(platform.update_context->version, "1.0.0");
    EXPECT_EQ(platform.update_context->data_folder, platform.app_data / "com.nuvro.desktop");
  }
  {
    // An installer started before the window ends the run at once: no run loop, no window.
    FakePlatform platform;
    platform.has_updates = true;
    platform.apply_before_start_answer = true;
    ASSERT_EQ(run_program(platform), 0);
    // finish is not called either when the run ends this early.
    EXPECT_EQ(platform.update_calls, (std::vector<std::string>{"apply_before_start"}));
    EXPECT_FALSE(platform.run_loop_asked);
  }
  {
    // A run that fails is no quit: nothing is installed then, and no check was started.
    FakePlatform platform;
    platform.has_updates = true;
    platform.window_failure = ShellError::runtime("no runtime");
    EXPECT_EQ(run_program(platform), 1);
    EXPECT_EQ(platform.update_calls, (std::vector<std::string>{"apply_before_start", "finish"}));
  }
}

TEST(Startup, FixedRuntimeModeSetsTheBrowserFolderVariable) {
  FakePlatform platform;
  ASSERT_EQ(run_program(platform, with_install_mode(FixedRuntimeInstall{"runtime"})), 0);
  const std::string runtime_folder = (std::filesystem::path("/opt/nuvro") / "runtime").string();
  EXPECT_EQ(platform.environment.at("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), runtime_folder);

  FakePlatform no_folder;
  no_folder.exe_folder.reset();
  // Without the program's folder there is nothing to resolve the relative name against; the run
  // goes on and no variable is set.
  EXPECT_EQ(run_program(no_folder, with_install_mode(FixedRuntimeInstall{"runtime"})), 0);
  EXPECT_TRUE(no_folder.environment.empty());

  FakePlatform failing;
  failing.environment_failure = "Access is denied.";
  // Failing to set the variable is fatal, unlike the missing folder, and ends the start before the
  // run loop is made.
  EXPECT_NE(run_program(failing, with_install_mode(FixedRuntimeInstall{"runtime"})), 0);
  EXPECT_NE(failing.err.str().find("failed to set WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to " + runtime_folder +
                                   ": Access is denied."),
            std::string::npos)
      << failing.err.str();
  EXPECT_FALSE(failing.loop);
}

}  // namespace
}  // namespace nuvro
