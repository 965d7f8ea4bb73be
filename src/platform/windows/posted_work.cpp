/*
 * Passes ownership of a boxed task through a message's LPARAM: post gives it to the queue, then
 * run or drop_queued frees it.
 */
#include "platform/windows/posted_work.hpp"

#include <memory>

namespace nuvro::windows_platform::posted_work {
namespace {

using Work = Task;

// Registered once; 0 means registration failed, which post and run both refuse.
UINT message() {
  static const UINT registered = RegisterWindowMessageW(L"Nuvro.PostedWork");
  return registered;
}

}  // namespace

bool post(HWND window, Task work) {
  auto boxed = std::make_unique<Work>(std::move(work));
  if (!window || !message() || !PostMessageW(window, message(), 0, reinterpret_cast<LPARAM>(boxed.get()))) return false;
  boxed.release();  // the message owns it now
  return true;
}

bool run(UINT received, LPARAM lparam) {
  if (received != message() || received == 0) return false;
  // Ownership is taken before the call, so the box is freed even if the work throws.
  std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
  if (work && *work) (*work)();
  return true;
}

void drop_queued(HWND window) {
  MSG pending;
  while (PeekMessageW(&pending, window, message(), message(), PM_REMOVE))
    delete reinterpret_cast<Work*>(pending.lParam);
}

}  // namespace nuvro::windows_platform::posted_work
