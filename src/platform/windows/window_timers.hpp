#pragma once

#include <windows.h>

#include <chrono>
#include <map>

#include "base/task.hpp"

namespace nuvro::windows_platform {

// Work that runs on a window's thread after a delay, by WM_TIMER: each once, in the window's own
// procedure (fire); work whose timer cannot be set is posted to run at once rather than never.
class WindowTimers {
 public:
  void start(HWND window, std::chrono::milliseconds delay, Task work);
  // For WM_TIMER `id` of `window`: ends the timer and runs its work, if it is one of these.
  void fire(HWND window, UINT_PTR id);
  // The window is going: its work will never run.
  void clear() { tasks_.clear(); }

 private:
  std::map<UINT_PTR, Task> tasks_;
  UINT_PTR next_ = 0;
};

}  // namespace nuvro::windows_platform
