#pragma once

#include <windows.h>

#include "base/task.hpp"

// Work handed to a window's thread from any thread, the one way the Windows layer does it: boxed
// and posted to a window under one registered message, run by that window's procedure in posting
// order. Work still queued when the window goes is dropped with it, never run.
namespace nuvro::windows_platform::posted_work {

// Posts `work` to `window`; false, and the work dropped, when the post fails (no such window).
bool post(HWND window, Task work);

// For a window procedure: runs the work that a posted-work message carries; false when `message`
// is not one.
bool run(UINT message, LPARAM lparam);

// For a window's WM_NCDESTROY: drops the work still queued for it.
void drop_queued(HWND window);

}  // namespace nuvro::windows_platform::posted_work
