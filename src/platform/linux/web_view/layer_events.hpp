#pragma once

#include <optional>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace nuvro::linux_platform {

// A shell event that an event of the Linux layer's page script stands for.
struct LayerShellEvent {
  std::string_view name;
  boost::json::value payload;
  bool to_window = true;  // raised to the window's listeners; otherwise to the web view's label
};

// The shell event of a layer event: focus, blur, theme, scale, resize and the drag events other
// than the drop. Nothing for the events the web view acts on itself (close, drop) or does not
// know.
std::optional<LayerShellEvent> shell_event_for(const boost::json::object& layer_event);

}  // namespace nuvro::linux_platform
