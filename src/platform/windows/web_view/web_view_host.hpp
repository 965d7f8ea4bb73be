#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "base/result.hpp"
#include "base/task.hpp"
#include "platform/windows/window_timers.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {

// The child window that holds a web view inside a top-level window. It fills the parent's client
// area (the parent is subclassed: every size change that is not a minimisation resizes the
// child and is told as `resized`; a minimisation, and the restoring after it, are told as they
// are, the size kept), and it runs work posted from any thread on the window's thread, in posting
// order (posted_work.hpp).
class WebViewHost {
 public:
  struct ParentEvents {
    std::function<void(RECT client)> resized;  // the new client rectangle
    std::function<void()> moved;
    std::function<void()> focus_wanted;  // focus gained, or a move or resize begins
    std::function<void()> destroying;
    std::function<void()> minimized;
    std::function<void()> restored;  // from a minimisation
    std::function<void(bool active)> activated = {};  // the window came to the front, or left it
  };

  static Result<std::unique_ptr<WebViewHost>, std::error_code> create(HWND parent, bool visible, ParentEvents events);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  HWND handle() const { return window_; }
  HWND parent() const { return parent_; }

  // Boxes `work` and posts it to the host window; false (and the work is dropped, never run) when
  // the post fails.
  bool post(Task work);
  // The same for a host window known only by its handle, from any thread: a host that is gone
  // takes nothing.
  static bool post_to(HWND host, Task work);
  // Runs `work` on the window's thread no sooner than `delay` from now, unless the host is gone by
  // then; at once (posted) when no timer can be had.
  void post_after(std::chrono::milliseconds delay, Task work);

 private:
  WebViewHost(HWND parent, ParentEvents events) : parent_(parent), events_(std::move(events)) {}
  static LRESULT CALLBACK host_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK parent_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  HWND parent_;
  HWND window_ = nullptr;
  ParentEvents events_;
  bool minimized_ = false;
  WindowTimers timers_;
};

}  // namespace nuvro::windows_platform
