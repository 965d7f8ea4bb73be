#pragma once

#include "base/unique_function.hpp"

namespace nuvro {

// Work to run once, on whichever thread it is handed to; it can only be moved, so that it may own
// what only one place may own (the one answer to a call).
class Task {
 public:
  Task() = default;
  template <class Work>
    requires(!std::is_same_v<std::decay_t<Work>, Task> && std::is_invocable_v<Work&>)
  Task(Work work) : work_(std::move(work)) {}  // NOLINT(google-explicit-constructor): work converts

  // Runs the work; a task runs at most once.
  void operator()() {
    UniqueFunction<void()> work = std::move(work_);
    if (work) work();
  }
  explicit operator bool() const { return static_cast<bool>(work_); }

 private:
  UniqueFunction<void()> work_;
};

}  // namespace nuvro
