/*
 * Runs posted work in order on the thread that calls run, until the queue is empty or a quit code
 * is set. The mutex guards the queue and the quit code, which post and quit change.
 */
#include "platform/linux/windowless_run_loop.hpp"

namespace nuvro::linux_platform {

int WindowlessRunLoop::run(EventHandler handler) {
  handler({RunEvent::Kind::ready, std::nullopt});
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      // Checked before the queue, so a quit takes effect ahead of work still waiting.
      if (quit_code_) return *quit_code_;
      if (queue_.empty()) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called after the lock is released: work that itself calls post or quit would otherwise lock
    // the mutex twice.
    work();
  }
  // No window was opened, so the window registry is empty: the run ends normally.
  handler({RunEvent::Kind::exit_requested, std::nullopt});
  handler({RunEvent::Kind::exit, std::nullopt});
  return 0;
}

void WindowlessRunLoop::quit(int exit_code) {
  std::lock_guard lock(mutex_);
  quit_code_ = exit_code;
}

void WindowlessRunLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

void WindowlessRunLoop::create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) {
  notes_ << "nuvro: started: invoke key made, configuration built, "
         << shell_->command_groups().names().size() << " command groups registered.\n"
         << "nuvro: this build has no window layer yet, so the window \"" << entry.title << "\" ("
         << entry.width << "x" << entry.height << ", " << entry.url.text << ") is not opened." << std::endl;
  done(Done{});
}

}  // namespace nuvro::linux_platform
