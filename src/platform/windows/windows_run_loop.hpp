#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/windows/main_window.hpp"
#include "platform/windows/ole_apartment.hpp"
#include "platform/windows/task_pool.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "shell/failure_window.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::windows_platform {

// The run loop of the Windows build: GetMessageW / TranslateMessage / DispatchMessageW on the main
// thread, with a message hook slot and work posted from any thread through a message-only window.
// The windows' lifecycle is the shell's (WindowLifecycle); this loop reports to it. When the
// runtime's browser process ends, the window's web view is created again from the environment up;
// a second end within a minute tells the user and ends the run.
class WindowsRunLoop final : public RunLoop {
 public:
  // Asks for DPI awareness, makes the loop's message window and looks for the web view runtime
  // once, now.
  static Result<std::unique_ptr<WindowsRunLoop>, ShellError> create(WindowServices services);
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

 private:
  explicit WindowsRunLoop(WindowServices services);
  static LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  Status<ShellError> start_web_view(const WindowEntry& entry, const MainWindow& window,
                                    std::function<void(Status<ShellError>)> done);
  void browser_ended(const std::string& label, const std::string& why);
  void wake();

  OleApartment apartment_;  // the loop's thread, where the web views live
  WindowServices services_;
  Diagnostics& diagnostics_;
  bool runtime_available_ = false;
  TaskPool pool_{2};  // the custom schemes' handlers
  HWND message_window_ = nullptr;
  std::function<bool(MSG&)> message_hook_;
  bool stopping_ = false;
  std::optional<int> quit_code_;
  FailureWindow browser_ends_;
  WindowLifecycle windows_;
};

}  // namespace nuvro::windows_platform
