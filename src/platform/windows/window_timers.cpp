/*
 * Keeps delayed work by timer id until its WM_TIMER arrives, then runs it once.
 */
#include "platform/windows/window_timers.hpp"

#include "platform/windows/posted_work.hpp"

namespace nuvro::windows_platform {

void WindowTimers::start(HWND window, std::chrono::milliseconds delay, Task work) {
  const UINT_PTR id = ++next_;
  if (window && SetTimer(window, id, static_cast<UINT>(delay.count()), nullptr)) {
    tasks_.emplace(id, std::move(work));
    return;
  }
  posted_work::post(window, std::move(work));
}

void WindowTimers::fire(HWND window, UINT_PTR id) {
  // A Windows timer repeats until killed.
  KillTimer(window, id);
  const auto timer = tasks_.find(id);
  if (timer == tasks_.end()) return;
  Task work = std::move(timer->second);
  // Taken out before it runs, so the work may itself start timers or clear the map.
  tasks_.erase(timer);
  if (work) work();
}

}  // namespace nuvro::windows_platform
