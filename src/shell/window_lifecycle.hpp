#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/run_loop.hpp"

namespace nuvro {

class PageEvents;
class WebViewHandle;

// A platform's window with its web view, as the lifecycle holds it; each platform layer derives
// its own.
class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
};

// The windows of a run and their web views, kept the same way on every platform: the windows by
// label, the events of their creation and of their end, the close veto, the web view registry,
// and the rule that the run ends with the last window. A platform layer reports what happens to
// its windows; its one hook is how its loop stops. Lives on the loop's thread.
class WindowLifecycle {
 public:
  explicit WindowLifecycle(PageEvents& page_events) : page_events_(page_events) {}

  // The run begins: `handler` hears the run's events, `stop_loop` ends the platform's loop.
  void begin(RunLoop::EventHandler handler, std::function<void()> stop_loop);
  // Ready, on the loop's first turn.
  void report_ready();
  // Exit, once the loop has stopped (not after a quit with a code).
  void report_exit();

  // A window exists: it is kept under its label and "bexil://window-created" is raised.
  void window_created(const std::string& label, std::shared_ptr<PlatformWindow> window);
  // Its web view is ready: events reach its pages from now on, and "bexil://webview-created" is
  // raised.
  void web_view_created(std::shared_ptr<WebViewHandle> web_view);
  // The web view is gone while its window stays (a page closed itself): the registry and the page
  // listeners forget it.
  void web_view_gone(const std::string& label);
  // The user asks to close the window: "bexil://close-requested" is raised; false when a page
  // listener keeps the window open.
  bool may_close(const std::string& label);
  // The window is gone: "bexil://destroyed" is raised, its web view and its page listeners are
  // forgotten and the window released. The last window gone ends the run.
  void window_destroyed(const std::string& label);
  // The window went with its web view runtime and is about to be made again: its web view is
  // forgotten and the window released, without "bexil://destroyed" and without ending the run.
  void window_lost(const std::string& label);
  // Ends the run (ExitRequested, then the loop stops) unless it is ending already.
  void end_run();
  bool ending() const { return ending_; }
  // Forgets every web view and releases every window (on Exit).
  void release_windows();

  // The platform's window under `label`, or null.
  template <class Window>
  Window* find(std::string_view label) const {
    auto window = windows_.find(label);
    return window == windows_.end() ? nullptr : dynamic_cast<Window*>(window->second.get());
  }
  // Calls `visit` for each window, in label order; `visit` may not add or remove windows.
  void for_each(const std::function<void(const std::string& label, PlatformWindow& window)>& visit) const;
  // Each window that is a `Window` (checked, as `find` does).
  template <class Window>
  void for_each_of(const std::function<void(const std::string& label, Window& window)>& visit) const {
    for_each([&](const std::string& label, PlatformWindow& window) {
      if (auto* typed = dynamic_cast<Window*>(&window)) visit(label, *typed);
    });
  }
  bool empty() const { return windows_.empty(); }

 private:
  void report(RunEvent::Kind kind);
  void forget_web_view(const std::string& label);

  PageEvents& page_events_;
  RunLoop::EventHandler handler_;
  std::function<void()> stop_loop_;
  std::map<std::string, std::shared_ptr<PlatformWindow>, std::less<>> windows_;
  bool ending_ = false;
};

}  // namespace nuvro
