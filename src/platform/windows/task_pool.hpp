#pragma once

#include <windows.h>

#include "base/task.hpp"

namespace nuvro::windows_platform {

// Background threads from the system's thread pool, at most `threads` at a time, for work that
// must not hold up the window's thread (the custom schemes' handlers). Destroying the pool waits
// for the work already handed to it; its threads end with the process, so make one per process.
class TaskPool {
 public:
  explicit TaskPool(DWORD threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `work` on one of the pool's threads; on the calling thread when the system cannot take it.
  void submit(Task work);

 private:
  static void CALLBACK run(PTP_CALLBACK_INSTANCE, void* work);

  PTP_POOL pool_ = nullptr;
  PTP_CLEANUP_GROUP cleanup_ = nullptr;
  TP_CALLBACK_ENVIRON environment_{};
};

}  // namespace nuvro::windows_platform
