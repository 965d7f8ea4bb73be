#include "bridge/window_events.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bridge/event_names.hpp"

namespace nuvro {
namespace {

namespace json = boost::json;

// A whole number as an integer, anything else as it is.
json::value number(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15)
    return static_cast<std::int64_t>(value);
  return value;
}

json::object position_of(PixelPoint position) { return {{"x", number(position.x)}, {"y", number(position.y)}}; }

json::array paths_of(const std::vector<std::string>& paths) {
  json::array array;
  array.reserve(paths.size());
  for (const auto& path : paths) array.emplace_back(path);
  return array;
}

}  // namespace

namespace window_events {

WindowEvent resized(std::int64_t width, std::int64_t height) {
  return {event_names::resize, json::object{{"width", width}, {"height", height}}};
}

WindowEvent moved(std::int64_t x, std::int64_t y) { return {event_names::move, json::object{{"x", x}, {"y", y}}}; }

WindowEvent scale_changed(double scale_factor, std::int64_t width, std::int64_t height) {
  return {event_names::scale_change,
          json::object{{"scaleFactor", scale_factor}, {"size", json::object{{"width", width}, {"height", height}}}}};
}

WindowEvent focus_changed(bool focused) { return {focused ? event_names::focus : event_names::blur, nullptr}; }

WindowEvent theme_changed(Theme theme) {
  return {event_names::theme_changed, json::string(theme == Theme::dark ? "dark" : "light")};
}

WindowEvent drag_entered(const std::vector<std::string>& paths, PixelPoint position) {
  return {event_names::drag_enter, json::object{{"paths", paths_of(paths)}, {"position", position_of(position)}}, true};
}

WindowEvent drag_moved(PixelPoint position) {
  return {event_names::drag_over, json::object{{"position", position_of(position)}}, true};
}

WindowEvent dropped(const std::vector<std::string>& paths, PixelPoint position) {
  return {event_names::drag_drop, json::object{{"paths", paths_of(paths)}, {"position", position_of(position)}}, true};
}

WindowEvent drag_left() { return {event_names::drag_leave, nullptr, true}; }

}  // namespace window_events

}  // namespace nuvro
