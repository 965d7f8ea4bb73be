#include "platform/windows/windows_run_loop.hpp"

#include <shobjidl.h>

#include <atomic>

#include "base/log_file.hpp"
#include "bridge/page_events.hpp"
#include "config/shell_config.hpp"
#include "engine/gpu_fallback.hpp"
#include "engine/web_view_settings.hpp"
#include "platform/windows/data_folder.hpp"
#include "platform/windows/loader/missing_runtime_notice.hpp"
#include "platform/windows/loader/webview2_loader.hpp"
#include "platform/windows/loader/webview2_runtime_search.hpp"
#include "platform/windows/posted_work.hpp"
#include "platform/windows/user_environment.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/window/dpi.hpp"
#include "platform/windows/window/failure_notice.hpp"
#include "shell/missing_runtime_notice.hpp"
#include "shell/run_shell.hpp"

namespace nuvro::windows_platform {
namespace {

constexpr wchar_t message_window_class[] = L"Nuvro Run Loop";

// A window of the run: the top-level window and the web view that fills it.
struct NativeWindow final : PlatformWindow {
  WindowEntry entry;
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<WebView2WebView> web_view;  // released before its window
  // Hears once how the window's creation ended; kept while its first web view is made again
  // after the browser ended under it.
  std::function<void(Status<ShellError>)> created;
  std::string data_folder;      // its web view's
  std::string runtime_version;  // of the runtime its web view was made on
  bool gpu_off = false;         // its web view is kept off the GPU
  bool gpu_choice_read = false;  // what the data folder keeps of it, read for its first web view
  bool other_gpu_tried = false;  // made again with the other GPU choice, to join another copy
  // A newer runtime waits for the window's quiet moment.
  bool newer_runtime = false;
  QuietMoment quiet{QuietMoment::wait};
  unsigned quiet_wait = 0;     // the wait under way for it
  std::string resume_address;  // where the web view made next goes back to

  ~NativeWindow() override { web_view.reset(); }
};

}  // namespace

WindowsRunLoop::WindowsRunLoop(WindowServices services, Timings timings)
    : timings_(timings),
      services_(std::move(services)),
      diagnostics_(services_.web_views.diagnostics),
      windows_(services_.page_events) {}

Result<std::unique_ptr<WindowsRunLoop>, ShellError> WindowsRunLoop::create(WindowServices services, Timings timings) {
  become_dpi_aware();
  std::unique_ptr<WindowsRunLoop> loop(new WindowsRunLoop(std::move(services), timings));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = message_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = message_window_class;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Failure{runtime_error(last_windows_error())};
  loop->message_window_ = CreateWindowExW(0, message_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
  if (!loop->message_window_) return Failure{runtime_error(last_windows_error())};
  SetWindowLongPtrW(loop->message_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));

  loop->runtime_available_ = available_webview2_version().ok();
  // Windows brings Nuvro back when it restarts the computer for its updates, as it does the
  // programs it closed, but not after a crash or a hang of Nuvro's own.
  RegisterApplicationRestart(L"", RESTART_NO_CRASH | RESTART_NO_HANG);
  // The application's identity with the shell, the one its shortcuts carry: the web application's
  // notifications are Nuvro's, and a click on one brings its window forward.
  SetCurrentProcessExplicitAppUserModelID(to_wide(loop->services_.web_views.config.identifier).c_str());
  return loop;
}

WindowsRunLoop::~WindowsRunLoop() {
  windows_.release_windows();
  if (message_window_) DestroyWindow(message_window_);
}

LRESULT CALLBACK WindowsRunLoop::message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (posted_work::run(message, lparam)) return 0;
  if (message == WM_TIMER) {
    if (auto* loop = reinterpret_cast<WindowsRunLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      loop->timers_.fire(window, wparam);
    else
      KillTimer(window, wparam);
    return 0;
  }
  if (message == WM_NCDESTROY) posted_work::drop_queued(window);
  return DefWindowProcW(window, message, wparam, lparam);
}

int WindowsRunLoop::run(EventHandler handler) {
  // Stopped from a message sent to a window (a session's end), the loop wakes to see it.
  windows_.begin(std::move(handler), [this] {
    stopping_ = true;
    wake();
  });
  post([this] { windows_.report_ready(); });
  MSG message{};
  while (!stopping_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {  // the quit message ends the run like the last window does
      windows_.end_run();
      break;
    }
    if (got == -1) {
      diagnostics_.write_line("the message loop failed: " + last_windows_error().message());
      return 1;
    }
    if (message_hook_ && message_hook_(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (quit_code_) return *quit_code_;
  windows_.report_exit();
  return 0;
}

void WindowsRunLoop::wake() { PostMessageW(message_window_, WM_NULL, 0, 0); }

void WindowsRunLoop::quit(int exit_code) {
  quit_code_ = exit_code;
  stopping_ = true;
  wake();
}

void WindowsRunLoop::post(Task work) { posted_work::post(message_window_, std::move(work)); }

void WindowsRunLoop::post_after(std::chrono::milliseconds delay, Task work) {
  timers_.start(message_window_, delay, std::move(work));
}

void WindowsRunLoop::create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) {
  const std::string label = entry.label;
  WindowObserver observer{
      [this, label](const WindowEvent& event) { services_.page_events.raise(event, label); },
      [this, label] { return windows_.may_close(label); },
      // Called from inside the window's own procedure: the window goes once the message is done.
      [this, label] { post([this, label] { windows_.window_destroyed(label); }); },
      [this] { session_ending(); },
  };
  auto window = MainWindow::create(entry, services_.default_window_icon, std::move(observer));
  if (!window) return done(Failure{runtime_error(window.error())});
  auto native = std::make_shared<NativeWindow>();
  native->entry = entry;
  native->window = std::move(*window);
  native->created = std::move(done);
  native->quiet = QuietMoment(timings_.quiet_before_newer_runtime);
  windows_.window_created(label, native);

  // The web view: without a runtime the user is told, and the window cannot be used.
  if (!runtime_available_) {
    show_missing_runtime_notice();
    return web_view_made(label, Failure{ShellError::runtime(std::string(missing_runtime_error))}, false);
  }
  if (auto started = start_web_view(label); !started) web_view_made(label, Failure{started.error()});
}

// The window's creation hears of its first web view; a web view made later that fails ends the run.
// Either way the window is there, and the user is told why it goes.
void WindowsRunLoop::web_view_made(const std::string& label, Status<ShellError> made, bool tell_user) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  // Another copy runs on this data folder with the other GPU choice (it started before the choice
  // changed): this one joins it with that choice rather than not at all.
  if (!made && window && !window->other_gpu_tried && run_end_of(made.error().code()) == RunEnd::other_settings_running) {
    window->other_gpu_tried = true;
    window->gpu_off = !window->gpu_off;
    diagnostics_.log_line("nuvro: another copy uses the data folder with the GPU " +
                          std::string(window->gpu_off ? "off" : "on") + "; this one does the same");
    window->web_view.reset();
    if (auto started = start_web_view(label); started) return;
  }
  if (!made && tell_user && window && !stopping_)
    tell_run_ends(*window, run_end_of(made.error().code()),
                  made.error().code() ? made.error().code().message() : made.error().description());
  if (auto created = window ? std::exchange(window->created, nullptr) : nullptr) return created(std::move(made));
  if (made) return;
  diagnostics_.write_line(setup_failure_line(made.error()));
  quit(1);
}

Status<ShellError> WindowsRunLoop::start_web_view(const std::string& label) {
  NativeWindow* native = windows_.find<NativeWindow>(label);
  if (!native) return Done{};
  const WindowEntry& entry = native->entry;
  const MainWindow& window = *native->window;
  auto local_app_data = local_app_data_folder();
  if (!local_app_data) return Failure{ShellError::runtime(local_app_data.error())};
  // The data folder follows the loader's override, which the hand-over applies as well.
  WebViewEnvironment environment = web_view_environment(
      *local_app_data, [](const char* name) { return environment_variable(name); }, data_folder_override());
  native->data_folder = web_view_data_folder(entry, environment, services_.web_views.config.identifier);
  // The GPU stays off where an earlier run turned it off for the runtime that is found now.
  const auto version = available_webview2_version();
  native->runtime_version = version ? to_utf8_lossy(*version) : std::string();
  if (!native->gpu_choice_read)
    native->gpu_off = gpu_off_for(std::filesystem::path(to_wide(native->data_folder)), native->runtime_version);
  native->gpu_choice_read = true;
  environment.gpu_off = native->gpu_off;
  // Answers and scripts reach the web view's thread through its host window once it exists.
  auto host = std::make_shared<std::atomic<HWND>>(nullptr);
  auto engine = WebViewEngine::create(
      services_.web_views, entry, environment,
      EngineThreads{[host](Task work) {
                      if (HWND window = host->load()) WebViewHost::post_to(window, std::move(work));
                    },
                    [this](Task work) { pool_.submit(std::move(work)); }},
      // Said from inside the runtime's handler: the notice comes after it, then the run ends.
      [this, label](const std::string& message) {
        diagnostics_.write_line(message);
        post([this, label, message] {
          if (NativeWindow* window = windows_.find<NativeWindow>(label); window && !stopping_)
            tell_run_ends(*window,
                          window->web_view && window->web_view->page_stopped_by_security()
                              ? RunEnd::page_stopped_by_security
                              : RunEnd::page_crashed_again,
                          message);
          quit(1);
        });
      });
  if (!engine) return Failure{engine.error()};
  if (!native->resume_address.empty()) (*engine)->resume_at(std::exchange(native->resume_address, {}));

  auto web_view = WebView2WebView::make(
      std::move(*engine),
      WebView2Observer{[this](const WindowEvent& event, const std::string& label) {
                         services_.page_events.raise(event, label);
                       },
                       [this](const std::string& label) { windows_.web_view_gone(label); },
                       [this](const std::string& line) { diagnostics_.write_line(line); },
                       [this](const std::string& line) { diagnostics_.log_line(line); },
                       // Not from inside the runtime's handler: the web view goes in the process.
                       [this, label](const std::string& why, bool exit_follows) {
                         post([this, label, why, exit_follows] { browser_failed(label, why, exit_follows); });
                       },
                       [this, label] { post([this, label] { browser_exit_seen(label); }); },
                       [this, label] { post([this, label] { gpu_exited(label); }); },
                       [this, label] {
                         if (NativeWindow* window = windows_.find<NativeWindow>(label)) window->newer_runtime = true;
                         quiet_changed(label);
                       },
                       [this, label](bool quiet) {
                         if (NativeWindow* window = windows_.find<NativeWindow>(label)) window->quiet.window_quiet(quiet);
                         quiet_changed(label);
                       },
                       [this, label](int running) {
                         if (NativeWindow* window = windows_.find<NativeWindow>(label))
                           window->quiet.downloads_running(running);
                         quiet_changed(label);
                       }},
      host);
  native->web_view = web_view;
  // Creation goes on from the runtime's completions, on this loop. A window closed before its
  // web view is ready ends the creation without an error; the run then ends as for any window.
  web_view->create(window.handle(), window.theme(), [this, label](WebViewCreation creation) {
    post([this, label, creation = std::move(creation)] {
      switch (creation.outcome) {
        case WebViewCreation::Outcome::failed:
          return web_view_made(label, Failure{*creation.error});
        // The browser process ended under the creation: the web view is made again, as after any
        // end, and the window's creation completes with that one.
        case WebViewCreation::Outcome::browser_ended:
          return browser_failed(label, creation.why, creation.exit_follows, true);
        case WebViewCreation::Outcome::window_gone:
          return web_view_made(label, Done{});
        case WebViewCreation::Outcome::ready:
          break;
      }
      const NativeWindow* window = windows_.find<NativeWindow>(label);
      if (!window || !window->web_view) return web_view_made(label, Done{});  // its window went meanwhile
      windows_.web_view_created(window->web_view->engine().handle());
      web_view_made(label, Done{});
    });
  });
  return Done{};
}

void WindowsRunLoop::browser_failed(const std::string& label, const std::string& why, bool exit_follows,
                                    bool during_creation) {
  Recovery& recovery = recoveries_[label];
  if (!recovery.why.empty()) return;  // one crash, told once
  recovery.why = why;
  recovery.during_creation = during_creation;
  wait_for_exit(label, exit_follows);
}

// The data folder is the old process's until it has ended; a new environment made before then
// would fail, or, with other arguments, join the old process. Without word of its end, the web
// view is made again all the same.
void WindowsRunLoop::wait_for_exit(const std::string& label, bool exit_follows) {
  Recovery& recovery = recoveries_[label];
  if (recovery.exited || !exit_follows) return recover(label);
  if (recovery.waiting) return;
  recovery.waiting = true;
  post_after(timings_.exit_wait, [this, label] {
    if (const auto pending = recoveries_.find(label); pending != recoveries_.end() && !pending->second.why.empty())
      recover(label);
  });
}

// The web view is let go of and made again on another footing, the way recovery makes it.
void WindowsRunLoop::remake(const std::string& label, Remaking remaking, const std::string& why) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  if (!window || !window->web_view || window->created || stopping_) return;
  Recovery& recovery = recoveries_[label];
  if (!recovery.why.empty()) return;  // made again already
  recovery = Recovery{why, false, false, false, remaking, window->web_view->current_address()};
  wait_for_exit(label, window->web_view->release_for_remaking());
}

// A newer runtime is taken at the window's quiet moment: minimised or in the background for a
// while, with no download running (Microsoft's guidance is to move to a newer runtime when it
// suits the user; the updater removes the old version's files within about half an hour).
void WindowsRunLoop::quiet_changed(const std::string& label) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  if (!window || !window->newer_runtime) return;
  const unsigned wait = ++window->quiet_wait;  // any wait under way is over
  const auto due = window->quiet.due_at();
  if (!due) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - QuietMoment::Clock::now());
  post_after(std::max(left, std::chrono::milliseconds(0)), [this, label, wait] { take_quiet_moment(label, wait); });
}

void WindowsRunLoop::take_quiet_moment(const std::string& label, unsigned wait) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  if (!window || window->quiet_wait != wait || !window->quiet.due()) return;
  window->newer_runtime = false;
  window->gpu_choice_read = false;  // the choice kept was for the old version
  remake(label, Remaking::newer_runtime,
         "nuvro: window \"" + label + "\" has been quiet for a while; its web view moves to the newer web view "
         "runtime now");
}

void WindowsRunLoop::browser_exit_seen(const std::string& label) {
  Recovery& recovery = recoveries_[label];
  recovery.exited = true;
  if (!recovery.why.empty()) recover(label);
}

void WindowsRunLoop::recover(const std::string& label) {
  const auto pending = recoveries_.find(label);
  if (pending == recoveries_.end()) return;
  const Recovery recovery = pending->second;
  recoveries_.erase(pending);
  make_again(label, recovery);
}

// The runtime's browser process ended and took the web view with it. Microsoft's guidance is to
// create the web view again: the window stays, and the new web view gets the same data folder,
// scripts, schemes and handlers and loads the application again. Calls still in flight were the
// old engine's: their answers reach nothing. A GPU that failed it shortly before is turned off for
// the new one. A web view let go of on purpose is made again the same way, without counting as a
// failure.
void WindowsRunLoop::make_again(const std::string& label, const Recovery& recovery) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  if (!window || !window->web_view || stopping_) return;
  if (recovery.remaking == Remaking::after_failure) {
    // A web view being made is made again here too: the runtime's creation is the same either way.
    const auto decision = browser_ends_.ended(
        recovery.why, recovery.during_creation ? "making it again" : "creating the web view again",
        recovery.during_creation, true);
    if (decision.end_run) {
      diagnostics_.write_line(decision.line);
      tell_run_ends(*window, RunEnd::runtime_failed_again, recovery.why);
      return quit(1);
    }
    const bool gpu_off = !window->gpu_off && gpu_.browser_ended();
    if (gpu_off) turn_gpu_off(*window);
    diagnostics_.write_line(decision.line + (gpu_off ? " without the GPU" : ""));
  } else {
    diagnostics_.log_line(recovery.why);
  }
  window->resume_address = recovery.resume_address;
  windows_.web_view_gone(label);
  window->web_view.reset();
  if (auto started = start_web_view(label); !started) web_view_made(label, Failure{started.error()});
}

// The runtime's GPU process exited again and again: the web view is made again without it.
void WindowsRunLoop::gpu_exited(const std::string& label) {
  NativeWindow* window = windows_.find<NativeWindow>(label);
  if (!window || window->gpu_off || !gpu_.gpu_exited()) return;
  turn_gpu_off(*window);
  remake(label, Remaking::gpu_off,
         "nuvro: the web view runtime's GPU process of window \"" + label + "\" failed " +
             std::to_string(GpuFallback::repeated) + " times within " +
             std::to_string(GpuFallback::span.count()) + " minutes; making the web view again without the GPU");
}

// From now on, and for every later start on this runtime version, the browser is kept off the GPU.
void WindowsRunLoop::turn_gpu_off(PlatformWindow& platform_window) {
  auto& window = static_cast<NativeWindow&>(platform_window);
  window.gpu_off = true;
  if (!window.runtime_version.empty() &&
      !keep_gpu_off(std::filesystem::path(to_wide(window.data_folder)), window.runtime_version))
    diagnostics_.log_line("nuvro: the choice to keep the GPU off could not be kept in " +
                          quoted_for_log(window.data_folder) + "; the next start tries the GPU again");
}

// The session ends: the run ends in order now, told once; Windows ends the process soon after the
// window has answered.
void WindowsRunLoop::session_ending() {
  if (std::exchange(session_ended_, true)) return;
  diagnostics_.log_line("nuvro: the Windows session ends; Nuvro ends with it");
  windows_.end_run();
}

// A notice owned by the window, which stays until the user has read it.
void WindowsRunLoop::tell_run_ends(const PlatformWindow& platform_window, RunEnd end, const std::string& detail) {
  const auto& window = static_cast<const NativeWindow&>(platform_window);
  std::string log_file;
  if (auto app_data = local_app_data_folder())
    log_file = to_utf8_lossy((LogFile::folder_of(std::filesystem::path(to_wide(*app_data)) /
                                                 to_wide(services_.web_views.config.identifier)) /
                              to_wide(LogFile::file_name))
                                 .wstring());
  show_failure_notice(window.window->handle(), failure_notice_text(end, window.data_folder, detail, log_file));
}

void WindowsRunLoop::release_windows() { windows_.release_windows(); }

}  // namespace nuvro::windows_platform
