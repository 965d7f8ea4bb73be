/*
 * Turns one JSON event from the page into the shell's window event. The `type` text picks the
 * branch, and each branch reads just the fields it needs through two small lambdas, so nothing is
 * kept between calls.
 */
#include "platform/linux/web_view/layer_events.hpp"

#include <cmath>

#include "platform/linux/browser/devtools_json.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

std::optional<WindowEvent> window_event_for(const json::object& event) {
  const std::string type = text_of(event, "type");
  const auto number = [&](std::string_view key) {
    const json::value* value = event.if_contains(key);
    // A missing key reads as 0 and is not an error, so callers that cannot use 0 must check for
    // it.
    return value ? number_of(*value) : 0.0;
  };
  // The page speaks in CSS pixels; the shell's events are in physical ones.
  const auto physical = [&](std::string_view key, double scale) { return std::lround(number(key) * scale); };
  if (type == "focus" || type == "blur") return window_events::focus_changed(type == "focus");
  if (type == "theme") return window_events::theme_changed(text_of(event, "theme") == "dark" ? Theme::dark : Theme::light);
  if (type == "scale") {
    const double scale = number("scale");
    return window_events::scale_changed(scale, physical("width", scale), physical("height", scale));
  }
  if (type == "resize") {
    // A missing, zero or negative scale counts as 1, or the size would collapse to nothing. At
    // scale 1.5 a width of 801 gives 1201.5, which lround takes to 1202.
    const double scale = number("scale") > 0 ? number("scale") : 1;
    return window_events::resized(physical("width", scale), physical("height", scale));
  }
  // Browsers reveal the files of a drag only when they are dropped.
  const PixelPoint position{number("x"), number("y")};
  if (type == "drag-enter") return window_events::drag_entered({}, position);
  if (type == "drag-over") return window_events::drag_moved(position);
  if (type == "drag-leave") return window_events::drag_left();
  return std::nullopt;
}

}  // namespace nuvro::linux_platform
