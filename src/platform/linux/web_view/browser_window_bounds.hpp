#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "config/window_entry.hpp"

// Placing a browser window as a window entry asks, with what the browser tells of its screen:
// Chromium takes outer window bounds in logical pixels and has no minimum or maximum size.
namespace nuvro::linux_platform {

// What the page reports of its window and screen, evaluated in it.
inline constexpr std::string_view screen_metrics_expression =
    "[outerWidth, outerHeight, innerWidth, innerHeight, devicePixelRatio, screen.availLeft, screen.availTop,"
    " screen.availWidth, screen.availHeight, screen.width, screen.height]";

struct BrowserWindowPlacement {
  double frame_width = 0, frame_height = 0;           // the window's frame around the page, logical pixels
  std::optional<std::pair<double, double>> position;  // logical; nothing keeps the browser's
};

// Where the entry's window goes, centred as the shell centres windows; nothing when the metrics
// cannot be read.
std::optional<BrowserWindowPlacement> placement_from_metrics(const WindowEntry& entry,
                                                             const boost::json::value& metrics);

// Browser.setWindowBounds' bounds for an inner size, with the frame and an optional position.
boost::json::object window_bounds(double inner_width, double inner_height, const BrowserWindowPlacement& placement);

// The inner size within the entry's minimum and maximum; nothing when it is within them already.
std::optional<std::pair<double, double>> size_within_limits(const WindowEntry& entry, double width, double height);

}  // namespace nuvro::linux_platform
