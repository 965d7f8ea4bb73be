#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "engine/browser_ends.hpp"
#include "platform/linux/browser/chromium_browser.hpp"
#include "platform/linux/browser/runtime_discovery.hpp"
#include "platform/linux/running_copy.hpp"
#include "platform/linux/web_view/chromium_web_view.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::linux_platform {

// How long the loop waits for the browser: for a window to be ready at start, and for the
// browsers to close after the first request to stop.
struct LoopTimings {
  std::chrono::milliseconds start_deadline = std::chrono::seconds(60);
  std::chrono::milliseconds stop_grace = std::chrono::seconds(10);
};

// The run loop of the Linux build: Boost.Asio on the main thread, a task pool for the scheme
// handlers, and one Chromium per data folder standing in for the web view runtime. The windows'
// lifecycle is the shell's (WindowLifecycle); this loop reports to it.
//
// SIGINT and SIGTERM ask every browser to close, which ends the run as closing the windows does;
// a second signal, or the browsers not closing within the grace period, ends their process
// groups and the run with status 1.
class LinuxRunLoop final : public RunLoop {
 public:
  // Looks for the web view runtime once, now.
  LinuxRunLoop(WindowServices services, EnvironmentReader environment, LoopTimings timings = {});
  ~LinuxRunLoop() override;

  bool runtime_available() const { return runtime_.has_value(); }

  int run(EventHandler handler) override;
  void quit(int exit_code) override;
  void post(Task work) override;
  void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) override;
  void release_windows() override;

 private:
  Result<std::shared_ptr<ChromiumWebView>, ShellError> make_web_view(const WindowEntry& entry, bool& first_window);
  void open_web_view(const std::shared_ptr<ChromiumWebView>& web_view, bool first_window,
                     const std::function<void(Status<ShellError>)>& done);
  Result<ChromiumBrowser*> browser_for(const WebViewEngine& engine, const WindowEntry& entry, bool& first_window);
  void bring_forward(const std::string& data_folder);
  void window_closed(const std::string& label);
  void browser_exited(const std::string& data_folder, const BrowserExit& exit);
  void reopen_windows(const std::string& data_folder, const std::vector<std::string>& labels, const std::string& line);
  void wait_for_signal();
  void force_stop(const std::string& why);
  void shut_down_browsers();
  void fatal(const std::string& message);

  WindowServices services_;
  EnvironmentReader environment_;
  Diagnostics& diagnostics_;
  std::optional<std::string> runtime_;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_{2};
  boost::asio::signal_set signals_;
  boost::asio::steady_timer stop_timer_;
  LoopTimings timings_;
  bool stop_requested_ = false;
  std::optional<int> quit_code_;

  std::map<std::string, std::unique_ptr<ChromiumBrowser>> browsers_;  // by data folder
  std::map<std::string, std::unique_ptr<RunningCopyListener>> listeners_;  // by data folder, for the run
  bool handed_over_ = false;  // a copy on the same data folder was asked to show its windows
  std::map<std::string, std::shared_ptr<ChromiumWebView>> opening_;   // by label, until their window is open
  std::map<std::string, WindowEntry> entries_;                         // by label: what each window was made from
  BrowserEnds browser_ends_;
  WindowLifecycle windows_;                                           // the ChromiumWebViews
};

}  // namespace nuvro::linux_platform
