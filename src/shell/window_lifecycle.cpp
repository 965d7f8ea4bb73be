/*
 * Tracks the windows of a run by label and turns what happens to them into page events and run
 * events. begin has to come first, since run events are dropped while there is no handler. A
 * window is added by window_created and leaves through window_destroyed, which may end the run,
 * through window_lost, which does not, or with the rest in release_windows. Each of these takes it
 * out of the map before releasing it.
 */
#include "shell/window_lifecycle.hpp"

#include <boost/json/object.hpp>

#include "bridge/event_names.hpp"
#include "bridge/page_events.hpp"
#include "bridge/web_view_handle.hpp"

namespace nuvro {

void WindowLifecycle::begin(RunLoop::EventHandler handler, std::function<void()> stop_loop) {
  handler_ = std::move(handler);
  stop_loop_ = std::move(stop_loop);
  // Cleared so that end_run works again if the same object serves another run.
  ending_ = false;
}

void WindowLifecycle::report(RunEvent::Kind kind) {
  if (handler_) handler_({kind, std::nullopt});
}

void WindowLifecycle::report_ready() { report(RunEvent::Kind::ready); }

void WindowLifecycle::report_exit() { report(RunEvent::Kind::exit); }

void WindowLifecycle::window_created(const std::string& label, std::shared_ptr<PlatformWindow> window) {
  windows_[label] = std::move(window);
  page_events_.raise(event_names::window_created, boost::json::object{{"label", label}}, EventScope::to_everyone());
}

void WindowLifecycle::web_view_created(std::shared_ptr<WebViewHandle> web_view) {
  // Copied first, because the handle is moved away before the label is used in the event.
  const std::string label = web_view->label();
  page_events_.add_web_view(std::move(web_view));
  page_events_.raise(event_names::webview_created, boost::json::object{{"label", label}}, EventScope::to_everyone());
}

bool WindowLifecycle::may_close(const std::string& label) {
  // Raised before the listeners are asked, so the page hears of the request even when the window
  // stays open.
  page_events_.raise(event_names::close_requested, nullptr, EventScope::to_window(label));
  return !page_events_.listeners().keeps_window_open(label);
}

void WindowLifecycle::web_view_gone(const std::string& label) { forget_web_view(label); }

void WindowLifecycle::forget_web_view(const std::string& label) { page_events_.forget_web_view(label); }

void WindowLifecycle::window_destroyed(const std::string& label) {
  auto window = windows_.find(label);
  // A second report for the same label stops here, so the event is raised once and the run is not
  // ended again.
  if (window == windows_.end()) return;
  // Raised before the web view is forgotten, while the window's page listeners are still
  // registered.
  page_events_.raise(event_names::destroyed, nullptr, EventScope::to_window(label));
  forget_web_view(label);
  // The window is released after it has left the map: its destruction may report back here.
  auto released = std::move(window->second);
  windows_.erase(window);
  released.reset();
  // Nothing in this program holds the exit back.
  if (windows_.empty()) end_run();
}

void WindowLifecycle::window_lost(const std::string& label) {
  // Done before the lookup, so the web view is forgotten even when no window is kept under the
  // label.
  forget_web_view(label);
  auto window = windows_.find(label);
  if (window == windows_.end()) return;
  auto released = std::move(window->second);
  windows_.erase(window);
  released.reset();
}

void WindowLifecycle::end_run() {
  if (ending_) return;
  // Set before the handler is called, so a handler that calls end_run again returns at once.
  ending_ = true;
  report(RunEvent::Kind::exit_requested);
  if (stop_loop_) stop_loop_();
}

void WindowLifecycle::release_windows() {
  // Keeps a window that reports back during its release from asking for the exit again.
  ending_ = true;
  for (const auto& [label, window] : windows_) forget_web_view(label);
  auto released = std::move(windows_);
  // A moved-from map has no guaranteed content; clearing it ensures that calls back from the
  // destructors find no windows.
  windows_.clear();
  released.clear();
}

void WindowLifecycle::for_each(const std::function<void(const std::string&, PlatformWindow&)>& visit) const {
  for (const auto& [label, window] : windows_) visit(label, *window);
}

}  // namespace nuvro
