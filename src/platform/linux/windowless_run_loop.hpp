#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "shell/run_loop.hpp"
#include "shell/shell_manager.hpp"

namespace nuvro::linux_platform {

// The run loop of the Linux build while it has no window layer: it runs posted work, says on
// `notes` which windows it would open, and stops as soon as it is idle with no window.
class WindowlessRunLoop final : public RunLoop {
 public:
  WindowlessRunLoop(std::shared_ptr<ShellManager> shell, std::ostream& notes) : shell_(std::move(shell)), notes_(notes) {}

  int run(EventHandler handler) override;
  void quit(int exit_code) override;
  void post(std::function<void()> work) override;
  void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) override;
  void release_windows() override {}

 private:
  std::shared_ptr<ShellManager> shell_;
  std::ostream& notes_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> quit_code_;
};

}  // namespace nuvro::linux_platform
