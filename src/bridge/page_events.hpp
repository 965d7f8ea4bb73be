#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "base/result.hpp"
#include "bridge/window_events.hpp"

namespace nuvro {

class WebViewHandle;

// Whom a listener, or an event, is for.
struct ListenerTarget {
  enum class Kind { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // for any_label, window, webview and webview_window

  bool operator==(const ListenerTarget&) const = default;
};
Result<ListenerTarget> listener_target_from_json(const boost::json::value& json);
boost::json::value to_json(const ListenerTarget& target);

// Alphanumerics and "-", "/", ":", "_" only; the error is the message pages get.
Status<> check_event_name(std::string_view name);

// To whom an event is raised.
struct EventScope {
  enum class Kind { everyone, window, label, target };
  Kind kind = Kind::everyone;
  std::string label;
  ListenerTarget target;  // for Kind::target

  static EventScope to_everyone() { return {}; }
  static EventScope to_window(std::string label) { return {Kind::window, std::move(label), {}}; }
  static EventScope to_label(std::string label) { return {Kind::label, std::move(label), {}}; }
  static EventScope to_target(ListenerTarget target) { return {Kind::target, {}, std::move(target)}; }
};
bool listener_receives(const ListenerTarget& listener, const EventScope& scope);

// The page listeners of every web view, by event name, behind one lock. Listener ids come from one
// process-wide counter that starts at 0. A listener registered by a document goes with it: it is
// held by the document's handle, weakly, and is no longer reached (and is dropped at the web
// view's next registration) once the document is gone.
class EventListeners {
 public:
  // `document`: the handle of the document that registers it; none for the web view as a whole.
  std::uint32_t listen(std::string_view webview_label, std::string_view event, ListenerTarget target,
                       const std::shared_ptr<const void>& document = nullptr);
  void unlisten(std::string_view webview_label, std::string_view event, std::uint32_t id);
  void forget_web_view(std::string_view webview_label);
  // The ids, per web view label, of the listeners of `event` that `scope` reaches.
  std::map<std::string, std::vector<std::uint32_t>> receivers(std::string_view event, const EventScope& scope) const;
  // Whether a listener for "bexil://close-requested" aimed at this window keeps it open.
  bool keeps_window_open(std::string_view window_label) const;

 private:
  struct Listener {
    std::uint32_t id;
    ListenerTarget target;
    std::weak_ptr<const void> document;
    bool of_document;  // false: of the web view, and never gone with a document

    bool gone() const { return of_document && document.expired(); }
  };

  mutable std::mutex mutex_;
  std::atomic<std::uint32_t> next_id_{0};
  std::map<std::string, std::map<std::string, std::vector<Listener>, std::less<>>, std::less<>> listeners_;
};

// "(function () { const fn = window['...']; fn && fn({event: '<name>', payload: <json>}, [ids]) })()"
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids);

// The events raised toward pages: the page listeners and the web views they live in (each web
// view's handle runs scripts in its current document), each behind its own lock.
class PageEvents {
 public:
  EventListeners& listeners() { return listeners_; }
  const EventListeners& listeners() const { return listeners_; }

  void add_web_view(std::shared_ptr<WebViewHandle> web_view);
  // The web view under `label`, or null.
  std::shared_ptr<WebViewHandle> web_view(std::string_view label) const;
  // The web view is gone: it and its page listeners are forgotten.
  void forget_web_view(std::string_view label);

  // Runs the delivery script in every web view with listeners that the scope reaches. A payload of
  // nothing is null.
  void raise(std::string_view event, const boost::json::value& payload, const EventScope& scope) const;
  // An event of the window `label`, to its audience.
  void raise(const WindowEvent& event, std::string_view label) const;

 private:
  EventListeners listeners_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebViewHandle>, std::less<>> web_views_;
};

}  // namespace nuvro
