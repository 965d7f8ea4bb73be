#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/linux/chromium_browser.hpp"
#include "platform/linux/chromium_web_view.hpp"
#include "platform/linux/runtime_discovery.hpp"
#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::linux_platform {

// The run loop of the Linux build: Boost.Asio on the main thread, a task pool for the scheme
// handlers, and one Chromium per data folder standing in for the web view runtime. The windows'
// lifecycle is the shell's (WindowLifecycle); this loop reports to it.
class LinuxRunLoop final : public RunLoop {
 public:
  // Looks for the web view runtime once, now.
  LinuxRunLoop(std::shared_ptr<ShellManager> shell, EnvironmentReader environment, std::ostream& diagnostics);
  ~LinuxRunLoop() override;

  bool runtime_available() const { return runtime_.has_value(); }

  int run(EventHandler handler) override;
  void quit(int exit_code) override;
  void post(std::function<void()> work) override;
  void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) override;
  void release_windows() override;

 private:
  Result<ChromiumBrowser*> browser_for(const WebViewSetup& setup, const WindowEntry& entry, bool& first_window);
  void window_closed(const std::string& label);
  void browser_exited(const std::string& data_folder, std::optional<int> status);
  void shut_down_browsers();
  void fatal(const std::string& message);

  std::shared_ptr<ShellManager> shell_;
  EnvironmentReader environment_;
  std::ostream& diagnostics_;
  std::optional<std::string> runtime_;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_{2};
  boost::asio::signal_set signals_;
  std::optional<int> quit_code_;

  std::map<std::string, std::unique_ptr<ChromiumBrowser>> browsers_;  // by data folder
  std::map<std::string, std::shared_ptr<ChromiumWebView>> opening_;   // by label, until their window is open
  WindowLifecycle windows_;                                           // the ChromiumWebViews
};

}  // namespace nuvro::linux_platform
