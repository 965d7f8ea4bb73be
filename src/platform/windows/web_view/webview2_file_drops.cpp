// Dropped files: the shell's drop target in place of the runtime's, and the drag events it raises.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include <ole2.h>

#include "bridge/event_names.hpp"
#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/window/file_drop_target.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

boost::json::object position_json(POINT position) { return {{"x", position.x}, {"y", position.y}}; }

boost::json::array paths_json(const std::vector<std::string>& paths) {
  boost::json::array array;
  for (const auto& path : paths) array.emplace_back(path);
  return array;
}

}  // namespace

Status<std::error_code> WebView2WebView::take_over_file_drops() {
  if (auto controller4 = query<ICoreWebView2Controller4>(controller_))
    NUVRO_TRY(check(controller4->put_AllowExternalDrop(FALSE)));

  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  const std::string label = this->label();
  auto raise = [weak, label](std::string_view event, boost::json::value payload) {
    auto self = weak.lock();
    if (self && self->observer_.raise) self->observer_.raise(event, payload, EventScope::to_label(label));
  };
  struct Registration {
    FileDropEvents events;
    std::vector<HWND> windows;
    HRESULT result = S_OK;
  } registration{
      FileDropEvents{
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(event_names::drag_enter,
                  boost::json::object{{"paths", paths_json(paths)}, {"position", position_json(position)}});
          },
          [raise](POINT position) {
            raise(event_names::drag_over, boost::json::object{{"position", position_json(position)}});
          },
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(event_names::drag_drop,
                  boost::json::object{{"paths", paths_json(paths)}, {"position", position_json(position)}});
          },
          [raise] { raise(event_names::drag_leave, nullptr); },
      },
      {},
  };
  EnumChildWindows(
      host_->handle(),
      [](HWND child, LPARAM data) -> BOOL {
        auto& registration = *reinterpret_cast<Registration*>(data);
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
  for (HWND window : std::exchange(drop_windows_, {}))
    if (IsWindow(window)) RevokeDragDrop(window);
}

}  // namespace nuvro::windows_platform
