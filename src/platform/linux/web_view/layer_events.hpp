#pragma once

#include <optional>

#include <boost/json/object.hpp>

#include "bridge/window_events.hpp"

namespace nuvro::linux_platform {

// The window event an event of the Linux layer's page script reports: focus, blur, theme, scale,
// resize and the drag events other than the drop. Nothing for the events the web view acts on
// itself (close, drop) or does not know.
std::optional<WindowEvent> window_event_for(const boost::json::object& layer_event);

}  // namespace nuvro::linux_platform
