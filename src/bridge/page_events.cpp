#include "bridge/page_events.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/event_names.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/script_templates.hpp"
#include "bridge/web_view_handle.hpp"

namespace nuvro {
namespace json = boost::json;
namespace {

// Read in both directions, so a name parsed from a page is written back the same. A new kind also
// needs a decision in has_label and its name in the error text of listener_target_from_json, which
// lists the names by hand.
constexpr std::pair<ListenerTarget::Kind, std::string_view> kind_names[] = {
    {ListenerTarget::Kind::any, "Any"},         {ListenerTarget::Kind::any_label, "AnyLabel"},
    {ListenerTarget::Kind::app, "App"},         {ListenerTarget::Kind::window, "Window"},
    {ListenerTarget::Kind::webview, "Webview"}, {ListenerTarget::Kind::webview_window, "WebviewWindow"}};

bool has_label(ListenerTarget::Kind kind) {
  return kind != ListenerTarget::Kind::any && kind != ListenerTarget::Kind::app;
}

}  // namespace

// For example, {"kind":"Window","label":"main"} gives a window target labelled main, while
// {"kind":"App","label":"main"} succeeds with an empty label, because that kind carries none.
Result<ListenerTarget> listener_target_from_json(const json::value& value) {
  const json::object* object = value.if_object();
  if (!object) return Failure{std::string("expected an object with `kind`")};
  const json::value* kind = object->if_contains("kind");
  if (!kind) return Failure{std::string("missing field `kind`")};
  for (const auto& [known, name] : kind_names) {
    // A kind that is not a string matches no name and so ends in the unknown variant error after
    // the loop.
    if (!kind->is_string() || kind->get_string() != name) continue;
    ListenerTarget target{known, {}};
    if (has_label(known)) {
      const json::value* label = object->if_contains("label");
      if (!label) return Failure{std::string("missing field `label`")};
      if (!label->is_string()) return Failure{std::string("invalid type: expected a string for `label`")};
      target.label = std::string(label->get_string());
    }
    return target;
  }
  return Failure{
      std::string("unknown variant, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`")};
}

json::value to_json(const ListenerTarget& target) {
  json::object object;
  for (const auto& [known, name] : kind_names)
    if (known == target.kind) object["kind"] = name;
  if (has_label(target.kind)) object["label"] = target.label;
  return object;
}

// An empty name passes, and the bytes of UTF-8 letters outside ASCII are refused.
Status<> check_event_name(std::string_view name) {
  for (unsigned char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return Failure{"only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name)};
  }
  return Done{};
}

bool listener_receives(const ListenerTarget& listener, const EventScope& scope) {
  using Kind = ListenerTarget::Kind;
  // A listener for anything hears every event, even one aimed at a single window or at the app.
  if (listener.kind == Kind::any) return true;
  switch (scope.kind) {
    case EventScope::Kind::everyone:
      return true;
    case EventScope::Kind::window:
      return (listener.kind == Kind::window || listener.kind == Kind::webview_window) && listener.label == scope.label;
    // An any_label listener is left out here even when its label is equal.
    case EventScope::Kind::label:
      return (listener.kind == Kind::window || listener.kind == Kind::webview ||
              listener.kind == Kind::webview_window) &&
             listener.label == scope.label;
    case EventScope::Kind::target:
      switch (scope.target.kind) {
        case Kind::any:
          return true;
        // Besides the listeners for anything, an event aimed at any_label "main" reaches
        // any_label, window, webview and webview_window listeners labelled main. Aimed at window
        // "main", it takes the default case and reaches only window listeners with that label.
        case Kind::any_label:
          return has_label(listener.kind) && listener.label == scope.target.label;
        case Kind::app:
          return listener.kind == Kind::app;
        default:
          return listener == scope.target;
      }
  }
  return false;
}

std::uint32_t EventListeners::listen(std::string_view webview_label, std::string_view event, ListenerTarget target,
                                     const std::shared_ptr<const void>& document) {
  const std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  auto web_view = listeners_.find(webview_label);
  if (web_view == listeners_.end())
    web_view = listeners_.emplace(std::string(webview_label), decltype(web_view->second){}).first;
  // What documents that are gone registered goes now, so that reloads do not add up.
  for (auto& [name, listeners] : web_view->second) std::erase_if(listeners, [](const Listener& l) { return l.gone(); });
  std::erase_if(web_view->second, [](const auto& named) { return named.second.empty(); });
  auto named = web_view->second.find(event);
  if (named == web_view->second.end())
    named = web_view->second.emplace(std::string(event), decltype(named->second){}).first;
  const bool of_document = document != nullptr;
  named->second.push_back(Listener{id, std::move(target), document, of_document});
  return id;
}

void EventListeners::unlisten(std::string_view webview_label, std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto web_view = listeners_.find(webview_label);
  if (web_view == listeners_.end()) return;
  const auto named = web_view->second.find(event);
  if (named == web_view->second.end()) return;
  std::erase_if(named->second, [&](const Listener& listener) { return listener.id == id; });
}

void EventListeners::forget_web_view(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  if (auto found = listeners_.find(webview_label); found != listeners_.end()) listeners_.erase(found);
}

std::map<std::string, std::vector<std::uint32_t>> EventListeners::receivers(std::string_view event,
                                                                            const EventScope& scope) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::vector<std::uint32_t>> out;
  for (const auto& [label, events] : listeners_) {
    const auto named = events.find(event);
    if (named == events.end()) continue;
    for (const Listener& listener : named->second)
      if (!listener.gone() && listener_receives(listener.target, scope)) out[label].push_back(listener.id);
  }
  return out;
}

bool EventListeners::keeps_window_open(std::string_view window_label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : listeners_) {
    const auto named = events.find(event_names::close_requested);
    if (named == events.end()) continue;
    for (const Listener& listener : named->second) {
      const ListenerTarget& target = listener.target;
      if (!listener.gone() &&
          (target.kind == ListenerTarget::Kind::window || target.kind == ListenerTarget::Kind::webview_window) &&
          target.label == window_label)
        return true;
    }
  }
  return false;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids) {
  json::array id_array;
  id_array.reserve(ids.size());
  for (std::uint32_t id : ids) id_array.push_back(id);
  // The event name is escaped to stand inside quotes, but the payload goes in verbatim as a script
  // expression, so it must already be JSON text. Ids 3 and 7 become [3,7].
  return fill_script(script_templates::event_delivery_js, {{"__RAW_listeners_function__", listeners_function_name},
                                                          {"__RAW_event__", js_string_content(event)},
                                                          {"__RAW_payload__", payload_json},
                                                          {"__RAW_ids__", json::serialize(id_array)}});
}

void PageEvents::add_web_view(std::shared_ptr<WebViewHandle> web_view) {
  std::lock_guard lock(mutex_);
  // std::move is only a cast, so label() still reads a valid pointer here. The assignment then
  // takes ownership and replaces an earlier handle under the same label.
  web_views_[web_view->label()] = std::move(web_view);
}

std::shared_ptr<WebViewHandle> PageEvents::web_view(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = web_views_.find(label);
  return found == web_views_.end() ? nullptr : found->second;
}

void PageEvents::forget_web_view(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = web_views_.find(label); found != web_views_.end()) web_views_.erase(found);
  }
  listeners_.forget_web_view(label);
}

void PageEvents::raise(std::string_view event, const json::value& payload, const EventScope& scope) const {
  const auto receivers = listeners_.receivers(event, scope);
  if (receivers.empty()) return;
  const std::string payload_json = json::serialize(payload);
  for (const auto& [label, ids] : receivers) {
    // The web view may have been forgotten since the listeners were collected. The shared pointer
    // keeps a found one alive while the script is handed over.
    if (auto web_view = this->web_view(label)) web_view->run_script(event_delivery_script(event, payload_json, ids));
  }
}

void PageEvents::raise(const WindowEvent& event, std::string_view label) const {
  raise(event.name, event.payload,
        event.for_web_view_too ? EventScope::to_label(std::string(label)) : EventScope::to_window(std::string(label)));
}

}  // namespace nuvro
