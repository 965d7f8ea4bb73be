/*
 * Creates a child window over the parent's client area and subclasses both windows, each with the
 * same `WebViewHost` as its data. The host's procedure runs posted work and timers, and the
 * parent's procedure turns window messages into the `ParentEvents` callbacks. Either window can go
 * before the object does: its WM_NCDESTROY clears the stored handle, and the destructor then
 * leaves that window alone.
 */
#include "platform/windows/web_view/web_view_host.hpp"

#include <commctrl.h>

#include <utility>

#include "platform/windows/posted_work.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

constexpr wchar_t host_class_name[] = L"Nuvro WebView Host";
constexpr UINT_PTR host_subclass_id = 1;
// Windows identifies a subclass by procedure and id, so removal must pass the same pair. A second
// host on one parent would replace the first one's data, so a parent takes one host.
constexpr UINT_PTR parent_subclass_id = 2;

}  // namespace

Result<std::unique_ptr<WebViewHost>, std::error_code> WebViewHost::create(HWND parent, bool visible, ParentEvents events) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = host_class_name;
  RegisterClassExW(&window_class);  // already registered is as good

  RECT client{};
  if (!GetClientRect(parent, &client)) return Failure{last_windows_error()};
  std::unique_ptr<WebViewHost> self(new WebViewHost(parent, std::move(events)));
  // Without this, a host made in a minimised window would not report the first restoring, as no
  // minimising was seen.
  self->minimized_ = IsIconic(parent) != FALSE;  // its restoring is told
  const DWORD style = WS_CHILD | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0);
  self->window_ = CreateWindowExW(0, host_class_name, L"", style, 0, 0, client.right, client.bottom, parent, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  if (!self->window_) return Failure{last_windows_error()};
  if (!SetWindowPos(self->window_, nullptr, 0, 0, 0, 0,
                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS))
    return Failure{last_windows_error()};
  // The windows keep a raw pointer to the object. Moving the `unique_ptr` does not move the
  // object, so the pointer holds until the destructor removes both subclasses.
  SetWindowSubclass(self->window_, host_procedure, host_subclass_id, reinterpret_cast<DWORD_PTR>(self.get()));
  SetWindowSubclass(parent, parent_procedure, parent_subclass_id, reinterpret_cast<DWORD_PTR>(self.get()));
  return self;
}

// Run this on the thread that made the windows, as neither removing a subclass nor DestroyWindow
// works from another.
WebViewHost::~WebViewHost() {
  if (parent_) RemoveWindowSubclass(parent_, parent_procedure, parent_subclass_id);
  if (window_) {
    RemoveWindowSubclass(window_, host_procedure, host_subclass_id);
    DestroyWindow(window_);
  }
}

bool WebViewHost::post(Task work) { return post_to(window_, std::move(work)); }

bool WebViewHost::post_to(HWND host, Task work) { return posted_work::post(host, std::move(work)); }

void WebViewHost::post_after(std::chrono::milliseconds delay, Task work) {
  timers_.start(window_, delay, std::move(work));
}

LRESULT CALLBACK WebViewHost::host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                             DWORD_PTR data) {
  auto* self = reinterpret_cast<WebViewHost*>(data);
  if (posted_work::run(message, lparam)) {
    // Only `window` is used once the work has run, so work that destroys this host leaves no use
    // of `self` behind it.
    InvalidateRect(window, nullptr, FALSE);
    return 0;
  }
  if (message == WM_TIMER) {
    self->timers_.fire(window, wparam);
    return 0;
  }
  // This is the window's last message: queued work and timers are dropped here, as nothing could
  // deliver them afterwards.
  if (message == WM_NCDESTROY) {
    posted_work::drop_queued(window);
    self->timers_.clear();
    RemoveWindowSubclass(window, host_procedure, host_subclass_id);
    self->window_ = nullptr;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK WebViewHost::parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                               DWORD_PTR data) {
  auto* self = reinterpret_cast<WebViewHost*>(data);
  switch (message) {
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        // The flag makes repeated minimise messages tell the event once.
        if (!self->minimized_ && self->events_.minimized) self->events_.minimized();
        self->minimized_ = true;
      } else {
        // The order is restored, then the child resized, then `resized`, so that last callback
        // finds the child already fitting. Minimising and then restoring to 800 by 600 calls
        // `minimized`, `restored` and `resized` with (0, 0, 800, 600).
        if (std::exchange(self->minimized_, false) && self->events_.restored) self->events_.restored();
        RECT client{};
        GetClientRect(window, &client);
        if (self->window_)
          SetWindowPos(self->window_, nullptr, 0, 0, client.right, client.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (self->events_.resized) self->events_.resized(client);
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (self->events_.moved) self->events_.moved();
      break;
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE:
      if (self->events_.focus_wanted) self->events_.focus_wanted();
      break;
    case WM_ACTIVATE:
      // The high word of `wparam` holds the minimised state, so only the low word is compared.
      if (self->events_.activated) self->events_.activated(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_DESTROY:
      // Windows sends WM_DESTROY to a parent before its children are destroyed, so the child
      // window still exists during this callback.
      if (self->events_.destroying) self->events_.destroying();
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, parent_procedure, parent_subclass_id);
      self->parent_ = nullptr;
      break;
    default:
      break;
  }
  // Handled or not, the message goes on, so the parent's own procedure still sees everything.
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace nuvro::windows_platform
