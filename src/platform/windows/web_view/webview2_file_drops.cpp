// Dropped files: the shell's drop target in place of the runtime's, and the drag events it raises.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include <ole2.h>

#include "bridge/window_events.hpp"
#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/window/file_drop_target.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

PixelPoint pixel_point(POINT point) { return {static_cast<double>(point.x), static_cast<double>(point.y)}; }

}  // namespace

// One window that refuses its target does not stop the others: those that took one are still
// recorded for give_back_file_drops, and the last failure is what the caller gets.
Status<std::error_code> WebView2WebView::take_over_file_drops() {
  if (auto controller4 = query<ICoreWebView2Controller4>(controller_))
    NUVRO_TRY(check(controller4->put_AllowExternalDrop(FALSE)));

  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  const std::string label = this->label();
  // Holds the web view weakly, since the drop targets keep copies of this and may outlive it; an
  // event that comes after it is gone is dropped.
  auto raise = [weak, label](const WindowEvent& event) {
    auto self = weak.lock();
    if (self && self->observer_.raise) self->observer_.raise(event, label);
  };
  struct Registration {
    FileDropEvents events;
    std::vector<HWND> windows;
    HRESULT result = S_OK;
  } registration{
      FileDropEvents{
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(window_events::drag_entered(paths, pixel_point(position)));
          },
          [raise](POINT position) { raise(window_events::drag_moved(pixel_point(position))); },
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(window_events::dropped(paths, pixel_point(position)));
          },
          [raise] { raise(window_events::drag_left()); },
      },
      {},
  };
  EnumChildWindows(
      host_->handle(),
      [](HWND child, LPARAM data) -> BOOL {
        // The callback must be captureless to pass as a plain function pointer, so its state comes
        // through the LPARAM; the enumeration is synchronous, so the local is still alive.
        auto& registration = *reinterpret_cast<Registration*>(data);
        // RegisterDragDrop refuses a window that already has a target, so the present one goes
        // first; a window without one just fails here, harmlessly.
        RevokeDragDrop(child);
        auto* target = new FileDropTarget(child, registration.events);
        const HRESULT result = RegisterDragDrop(child, target);
        target->Release();  // the registration holds it
        if (FAILED(result)) registration.result = result;
        else registration.windows.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&registration));
  drop_windows_ = std::move(registration.windows);
  return check(registration.result);
}

void WebView2WebView::give_back_file_drops() {
  // The list is emptied before the loop, so a second call revokes nothing; windows destroyed since
  // then are passed over.
  for (HWND window : std::exchange(drop_windows_, {}))
    if (IsWindow(window)) RevokeDragDrop(window);
}

}  // namespace nuvro::windows_platform
