#include "platform/linux/web_view/layer_events.hpp"

#include <cmath>

#include <boost/json/array.hpp>

#include "bridge/event_names.hpp"
#include "platform/linux/browser/devtools_json.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

std::optional<LayerShellEvent> shell_event_for(const json::object& event) {
  const std::string type = text_of(event, "type");
  const auto number = [&](std::string_view key) {
    const json::value* value = event.if_contains(key);
    return value ? number_of(*value) : 0.0;
  };
  const json::object position{{"x", number("x")}, {"y", number("y")}};
  if (type == "focus") return LayerShellEvent{event_names::focus, nullptr};
  if (type == "blur") return LayerShellEvent{event_names::blur, nullptr};
  if (type == "theme") return LayerShellEvent{event_names::theme_changed, json::string(text_of(event, "theme"))};
  if (type == "scale") {
    const double scale = number("scale");
    return LayerShellEvent{event_names::scale_change,
                           json::object{{"scaleFactor", scale},
                                        {"size",
                                         {{"width", std::lround(number("width") * scale)},
                                          {"height", std::lround(number("height") * scale)}}}}};
  }
  if (type == "resize") {
    const double scale = number("scale") > 0 ? number("scale") : 1;
    return LayerShellEvent{event_names::resize, json::object{{"width", std::lround(number("width") * scale)},
                                                             {"height", std::lround(number("height") * scale)}}};
  }
  // Browsers reveal the files of a drag only when they are dropped.
  if (type == "drag-enter")
    return LayerShellEvent{event_names::drag_enter, json::object{{"paths", json::array{}}, {"position", position}},
                           false};
  if (type == "drag-over") return LayerShellEvent{event_names::drag_over, json::object{{"position", position}}, false};
  if (type == "drag-leave") return LayerShellEvent{event_names::drag_leave, nullptr, false};
  return std::nullopt;
}

}  // namespace nuvro::linux_platform
