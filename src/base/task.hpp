#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace nuvro {

// Work to run once, on whichever thread it is handed to. It can only be moved, so that it may own
// what only one place may own (the one answer to a call).
class Task {
 public:
  Task() = default;
  template <class Work>
    requires(!std::is_same_v<std::decay_t<Work>, Task> && std::is_invocable_v<Work&>)
  Task(Work work) : work_(std::make_unique<Holder<Work>>(std::move(work))) {}

  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  // Runs the work; a task runs at most once.
  void operator()() {
    if (auto work = std::move(work_)) work->run();
  }
  explicit operator bool() const { return static_cast<bool>(work_); }

 private:
  struct Runnable {
    virtual ~Runnable() = default;
    virtual void run() = 0;
  };
  template <class Work>
  struct Holder final : Runnable {
    explicit Holder(Work work) : work(std::move(work)) {}
    void run() override { work(); }
    Work work;
  };

  std::unique_ptr<Runnable> work_;
};

}  // namespace nuvro
