#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/browser_ends.hpp"
#include "engine/gpu_fallback.hpp"
#include "engine/quiet_moment.hpp"
#include "platform/windows/ole_apartment.hpp"
#include "platform/windows/task_pool.hpp"
#include "platform/windows/web_view/webview2_web_view.hpp"
#include "platform/windows/window/failure_notice.hpp"
#include "platform/windows/window/main_window.hpp"
#include "platform/windows/window_timers.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::windows_platform {

// The run loop of the Windows build: GetMessageW / TranslateMessage / DispatchMessageW on the main
// thread, with a message hook slot and work posted from any thread through a message-only window.
// The windows' lifecycle is the shell's (WindowLifecycle); this loop reports to it. When the
// runtime's browser process fails, the window's web view is created again from the environment
// up, once the process has let go of the data folder (the environment says so) or after a few
// seconds; an end while the web view is first being made makes it again too; a second end within
// a minute tells the user and ends the run.
// How long the Windows run loop waits for what it waits for; shorter in tests.
struct WindowsLoopTimings {
  // For a failed browser process to end, before its web view is made again all the same.
  std::chrono::milliseconds exit_wait{5000};
  // For the window to be quiet (minimised or in the background) before its web view moves to a
  // newer runtime.
  std::chrono::milliseconds quiet_before_newer_runtime{QuietMoment::wait};
};

class WindowsRunLoop final : public RunLoop {
 public:
  using Timings = WindowsLoopTimings;

  // Asks for DPI awareness, makes the loop's message window and looks for the web view runtime
  // once, now.
  static Result<std::unique_ptr<WindowsRunLoop>, ShellError> create(WindowServices services, Timings timings = {});
  ~WindowsRunLoop() override;

  bool runtime_available() const { return runtime_available_; }

  // A hook that sees every message first; a message it consumes (returns true for) is not
  // translated or dispatched. Menus' keyboard accelerators use it.
  void set_message_hook(std::function<bool(MSG&)> hook) { message_hook_ = std::move(hook); }

  int run(EventHandler handler) override;
  void quit(int exit_code) override;
  void post(Task work) override;
  void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) override;
  void release_windows() override;
  bool ended_with_the_session() const override { return session_ended_; }

 private:
  WindowsRunLoop(WindowServices services, Timings timings);
  static LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Makes the web view of the window under `label`; how it went is told to the window's creation
  // while that has not completed, and ends the run when it fails later.
  Status<ShellError> start_web_view(const std::string& label);
  void web_view_made(const std::string& label, Status<ShellError> made, bool tell_user = true);
  // Tells the user, in a notice owned by the window, why the run ends now.
  void tell_run_ends(const PlatformWindow& window, RunEnd end, const std::string& detail);
  // A web view's browser process failed, or (the environment says) has ended: the web view is
  // made again when both are known, or `exit_wait` after the failure.
  void browser_failed(const std::string& label, const std::string& why, bool exit_follows,
                      bool during_creation = false);
  void browser_exit_seen(const std::string& label);
  void recover(const std::string& label);
  void gpu_exited(const std::string& label);
  // The window's quiet moment, for a newer runtime: counted, waited for and taken.
  void quiet_changed(const std::string& label);
  void take_quiet_moment(const std::string& label, unsigned wait);
  void turn_gpu_off(PlatformWindow& window);
  // Runs `work` on this loop after `delay`.
  void post_after(std::chrono::milliseconds delay, Task work);
  void wake();
  void session_ending();

  // Why a web view is made again: its browser failed, or it was let go of on purpose.
  enum class Remaking { after_failure, gpu_off, newer_runtime };
  struct Recovery {
    std::string why;               // empty until the web view said it failed, or was let go of
    bool exited = false;           // the environment said the process has ended
    bool waiting = false;          // a wait for the exit is under way
    bool during_creation = false;  // the web view was still being made
    Remaking remaking = Remaking::after_failure;
    std::string resume_address;  // where the page was, for a web view made again on purpose
  };
  void wait_for_exit(const std::string& label, bool exit_follows);
  void remake(const std::string& label, Remaking remaking, const std::string& why);
  void make_again(const std::string& label, const Recovery& recovery);

  Timings timings_;
  OleApartment apartment_;  // the loop's thread, where the web views live
  WindowServices services_;
  Diagnostics& diagnostics_;
  bool runtime_available_ = false;
  TaskPool pool_{2};  // the custom schemes' handlers
  HWND message_window_ = nullptr;
  std::function<bool(MSG&)> message_hook_;
  bool stopping_ = false;
  bool session_ended_ = false;
  std::optional<int> quit_code_;
  BrowserEnds browser_ends_;
  GpuFallback gpu_;
  std::map<std::string, Recovery> recoveries_;  // by window label
  WindowTimers timers_;
  WindowLifecycle windows_;
};

}  // namespace nuvro::windows_platform
