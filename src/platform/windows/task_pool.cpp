#include "platform/windows/task_pool.hpp"

#include <memory>

namespace nuvro::windows_platform {

TaskPool::TaskPool(DWORD threads) {
  InitializeThreadpoolEnvironment(&environment_);
  pool_ = CreateThreadpool(nullptr);
  cleanup_ = CreateThreadpoolCleanupGroup();
  if (pool_) {
    SetThreadpoolThreadMaximum(pool_, threads);
    SetThreadpoolThreadMinimum(pool_, 1);
    SetThreadpoolCallbackPool(&environment_, pool_);
  }
  if (cleanup_) SetThreadpoolCallbackCleanupGroup(&environment_, cleanup_, nullptr);
}

TaskPool::~TaskPool() {
  if (cleanup_) {
    CloseThreadpoolCleanupGroupMembers(cleanup_, FALSE, nullptr);  // the queued work still runs
    CloseThreadpoolCleanupGroup(cleanup_);
  }
  // The pool is not closed: it lasts as long as the process, and closing it only asks its threads
  // to leave; a process that ends while they are still leaving crashes under Wine (about one end
  // in a hundred). Its idle threads end with the process.
  DestroyThreadpoolEnvironment(&environment_);
}

void TaskPool::submit(Task work) {
  auto boxed = std::make_unique<Task>(std::move(work));
  if (pool_ && TrySubmitThreadpoolCallback(&TaskPool::run, boxed.get(), &environment_)) {
    // The callback may already have run and deleted the task here; release only forgets the
    // pointer, so nothing after a successful submit may touch the task.
    boxed.release();  // the callback owns it now
    return;
  }
  (*boxed)();
}

void CALLBACK TaskPool::run(PTP_CALLBACK_INSTANCE, void* work) {
  std::unique_ptr<Task> boxed(static_cast<Task*>(work));
  (*boxed)();
}

}  // namespace nuvro::windows_platform
