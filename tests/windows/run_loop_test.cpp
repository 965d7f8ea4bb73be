// The message loop: posted work, quit, the quit message, the message hook, the notice without a runtime.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- the run loop

struct LoopRun {
  // The loop is built on this shell's window services. Members are destroyed in reverse order, so
  // declaring the shell first lets it outlive the loop.
  std::unique_ptr<testing::TestShell> shell = testing::make_test_shell();
  // The comma expression removes the runtimes while the members are initialised, which is before
  // the constructor's body creates the loop.
  bool no_runtime = (standin::remove_all_runtimes(), true);  // a machine without the runtime
  std::unique_ptr<WindowsRunLoop> loop;
  std::vector<std::string> events;

  LoopRun() {
    auto made = WindowsRunLoop::create(shell->manager->window_services());
    EXPECT_TRUE(made.ok());
    if (made) loop = std::move(*made);
  }
  int run(std::function<void()> on_ready) {
    return loop->run([&, on_ready](const RunEvent& event) {
      // The event kind's numeric value is the index, so the names must stay in the order of the
      // enum.
      static const char* names[] = {"ready", "exit_requested", "exit"};
      events.push_back(names[static_cast<int>(event.kind)]);
      if (event.kind == RunEvent::Kind::ready) on_ready();
    });
  }
};

TEST(WindowsRunLoopTest, WorkPostedFromAnotherThreadRunsOnTheLoopThreadAndQuitGivesItsCode) {
  LoopRun run;
  EXPECT_FALSE(run.loop->runtime_available()) << "no runtime installed";
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<std::pair<int, DWORD>> ran;
  const int code = run.run([&] {
    // The thread is joined inside the ready callback, so the four posts are queued before the loop
    // goes on. The posted work then runs on the loop thread alone, and the vector it fills needs
    // no lock.
    std::thread([&] {
      for (int i = 0; i < 3; ++i) run.loop->post([&, i] { ran.emplace_back(i, GetCurrentThreadId()); });
      // The quit is itself posted, behind the three pieces of work, so they have run before the
      // loop ends with 7.
      run.loop->post([&] { run.loop->quit(7); });
    }).join();
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ran, (std::vector<std::pair<int, DWORD>>{{0, loop_thread}, {1, loop_thread}, {2, loop_thread}}));
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready"})) << "a quit reports no exit";
}

// Windows restarts the program after an update's restart of the computer, never after a crash or
// a hang, and with no arguments of its own.
TEST(WindowsRunLoopTest, TheProgramIsRestartedAfterAnUpdateRestartOnly) {
  LoopRun run;
  WCHAR command[64] = L"unset";
  DWORD size = 64;
  DWORD flags = 0;
  const HRESULT read = GetApplicationRestartSettings(GetCurrentProcess(), command, &size, &flags);
  if (read == E_NOTIMPL) GTEST_SKIP() << "Wine keeps no restart settings; the hosted Windows job reads them";
  ASSERT_EQ(read, S_OK);
  EXPECT_EQ(flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG));
  EXPECT_EQ(std::wstring(command), L"");
}

// The process's AppUserModelID is the one the installers give the shortcuts.
TEST(WindowsRunLoopTest, TheProcessHasTheProgramsAppUserModelId) {
  LoopRun run;
  PWSTR id = nullptr;
  const HRESULT read = GetCurrentProcessExplicitAppUserModelID(&id);
  if (read == E_NOTIMPL) GTEST_SKIP() << "Wine keeps no AppUserModelID";
  ASSERT_EQ(read, S_OK);
  EXPECT_EQ(std::wstring(id), L"com.nuvro.desktop");
  CoTaskMemFree(id);
}

TEST(WindowsRunLoopTest, TheQuitMessageEndsTheRunWithExitCode0) {
  LoopRun run;
  // Unlike loop->quit, which reports only ready here, the system's quit message also raises
  // exit_requested and exit.
  EXPECT_EQ(run.run([] { PostQuitMessage(0); }), 0);
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
}

TEST(WindowsRunLoopTest, AMessageTheHookConsumesIsNotDispatched) {
  LoopRun run;
  std::vector<UINT> hooked;
  // Returning true consumes the message, and false passes it on for dispatch. The hook keeps a
  // reference to the local vector, which has to outlive the run.
  run.loop->set_message_hook([&](MSG& message) {
    if (message.message != WM_APP + 1) return false;
    hooked.push_back(message.message);
    return true;
  });
  bool dispatched_work = false;
  const int code = run.run([&] {
    // The message is posted ahead of the work, so the hook has had its turn before the work quits
    // the loop.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);
    run.loop->post([&] {
      dispatched_work = true;
      run.loop->quit(0);
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hooked, (std::vector<UINT>{WM_APP + 1}));
  EXPECT_TRUE(dispatched_work) << "messages the hook leaves alone are dispatched";
}

TEST(WindowsRunLoopTest, WithoutTheRuntimeTheNoticeComesAndClosingTheLastWindowEndsTheRun) {
  LoopRun run;
  // The user presses OK on the notice when it shows.
  std::thread user([] {
    // The notice blocks the loop thread, so another thread has to answer it. It looks 400 times,
    // 25 ms apart, and gives up after about 10 seconds.
    for (int attempt = 0; attempt < 400; ++attempt, Sleep(25))
      if (HWND notice = FindWindowW(nullptr, L"Error")) {
        // This is the message a click on the OK button sends to its dialog.
        PostMessageW(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(notice, IDOK)));
        return;
      }
  });
  // Stays empty if creation succeeds, so the comparison below fails both for a missing error and
  // for a different one.
  std::optional<std::string> failure;
  const int code = run.run([&] {
    run.loop->create_window(main_entry(), [&](Status<ShellError> created) {
      if (!created) failure = created.error().description();
      // The window is still there; closing it, the last one, ends the run.
      PostMessageW(FindWindowW(L"Nuvro Window", L"Nuvro"), WM_CLOSE, 0, 0);
    });
  });
  // Joined before the thread object goes out of scope, since destroying a joinable std::thread
  // ends the program.
  user.join();
  EXPECT_EQ(failure, "runtime error: Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  EXPECT_EQ(FindWindowW(L"Nuvro Window", L"Nuvro"), nullptr);
}

// The browser process ends while the first web view is being made (its controller exists, its
// scripts are being added): the web view is made again, and the window's creation, which what
// follows the first navigation waits for, completes once, with the new web view.
TEST(WindowsRunLoopTest, ABrowserEndingWhileTheWebViewIsMadeCompletesTheWindowsCreationOnce) {
  for (const char* answers : {"failed", "unanswered"}) {
    SCOPED_TRACE(answers);
    standin::remove_all_runtimes();
    standin::install_runtime(standin_dll(), standin::Scope::user, L"stable", L"145.0.3800.47");
    StandinRecords records;
    records.script({{"browser_ends_while_scripts_are_added", answers}});  // closes the window when done
    records.mark();
    auto shell = testing::make_test_shell();
    auto loop = WindowsRunLoop::create(shell->manager->window_services());
    ASSERT_TRUE(loop.ok());
    std::vector<std::string> created;
    const int code = (*loop)->run([&](const RunEvent& event) {
      if (event.kind != RunEvent::Kind::ready) return;
      (*loop)->create_window(main_entry(), [&](Status<ShellError> made) {
        created.push_back(made ? "ready" : made.error().description());
      });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(created, (std::vector<std::string>{"ready"}));
    EXPECT_EQ(records.named("call", "CreateWebViewEnvironmentWithOptionsInternal").size(), 2u);
    EXPECT_EQ(records.values("Navigate").size(), 1u);
    loop->reset();
  }
  standin::remove_all_runtimes();
}

// Runs `check` on this thread every 20 ms while the loop runs, until it returns true.
void every_20ms_until(std::function<bool()> check) {
  static std::function<bool()> checking;
  checking = std::move(check);
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    if (checking && checking()) {
      KillTimer(nullptr, id);
      checking = nullptr;
    }
  });
}

// A newer runtime is announced while a download runs; the window is then minimised. Once the
// download is done and the window has been quiet for a while, the web view is made again on the
// newer runtime, and the page goes back to where it was.
TEST(WindowsRunLoopTest, ANewerRuntimeIsTakenAtTheWindowsQuietMomentAndThePageGoesBackWhereItWas) {
  standin::remove_all_runtimes();
  standin::install_runtime(standin_dll(), standin::Scope::user, L"stable", L"145.0.3800.47");
  StandinRecords records;
  records.script(json::parse(R"({
    "actions": [{"do": "navigate", "uri": "https://app.nuvro.com/chat/42"},
                {"do": "download", "path": "C:\\users\\nuvro\\report.pdf", "finishes_after_ms": 300},
                {"do": "new_browser_version", "version": "146.0.3856.49"}],
    "actions_after_restart": [], "close_when_done": false})").as_object());
  records.mark();
  auto shell = testing::make_test_shell();
  auto loop = WindowsRunLoop::create(shell->manager->window_services(),
                                     WindowsLoopTimings{std::chrono::milliseconds(5000), std::chrono::milliseconds(50)});
  ASSERT_TRUE(loop.ok());
  HWND window = nullptr;
  const int code = (*loop)->run([&](const RunEvent& event) {
    if (event.kind != RunEvent::Kind::ready) return;
    (*loop)->create_window(main_entry(), [&](Status<ShellError> made) {
      ASSERT_TRUE(made) << made.error().description();
      window = FindWindowW(L"Nuvro Window", L"Nuvro");
      every_20ms_until([&, minimized = false]() mutable {
        if (!minimized && !records.named("event", "NewBrowserVersionAvailableRaised").empty()) {
          ShowWindow(window, SW_MINIMIZE);
          minimized = true;
        }
        if (records.values("Navigate").size() < 2) return false;
        PostMessageW(window, WM_CLOSE, 0, 0);
        return true;
      });
    });
  });
  EXPECT_EQ(code, 0);
  std::vector<std::string> order;
  for (const auto& record : records.since_mark()) {
    const std::string name(record.contains("call") ? record.at("call").as_string() : record.contains("event") ? record.at("event").as_string() : "");
    if (name == "CreateWebViewEnvironmentWithOptionsInternal")
      order.push_back(std::string(record.at("runtime").as_string()).find("146.0.3856.49") != std::string::npos
                          ? "environment on the newer runtime"
                          : "environment");
    else if (name == "DownloadEnded" || name == "Navigate")
      order.push_back(name == "Navigate" ? "navigate " + std::string(record.at("value").as_string()) : name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"environment", "navigate https://app.nuvro.com/", "DownloadEnded",
                                             "environment on the newer runtime",
                                             "navigate https://app.nuvro.com/chat/42"}));
  loop->reset();
  standin::remove_all_runtimes();
}

}  // namespace
}  // namespace nuvro::windows_platform
