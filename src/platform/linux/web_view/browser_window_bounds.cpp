/*
 * Computes browser window bounds from a window entry and the page's own measurements, without
 * talking to the browser. placement_from_metrics yields the frame and position that window_bounds
 * later adds to an inner size.
 */
#include "platform/linux/web_view/browser_window_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/linux/browser/devtools_json.hpp"
#include "shell/window_placement.hpp"

namespace nuvro::linux_platform {

namespace json = boost::json;

std::optional<BrowserWindowPlacement> placement_from_metrics(const WindowEntry& entry, const json::value& metrics) {
  // The indexes below follow the order of screen_metrics_expression, so its eleven values and this
  // function must change together.
  if (!metrics.is_array() || metrics.as_array().size() != 11) return std::nullopt;
  std::vector<double> m;
  for (const json::value& v : metrics.as_array()) m.push_back(devtools::number_of(v));
  const double scale = m[4] > 0 ? m[4] : 1;
  BrowserWindowPlacement placement;
  // The frame around the page; a window that is not mapped yet reports no outer size.
  placement.frame_width = m[0] > m[2] ? m[0] - m[2] : 0;
  placement.frame_height = m[1] > m[3] ? m[1] - m[3] : 0;
  // The monitor and frame are given in physical pixels, hence the scale: a 1920 wide screen at
  // scale 2 becomes 3840.
  const Monitor monitor{
      {0, 0, std::llround(m[9] * scale), std::llround(m[10] * scale)},
      {std::llround(m[5] * scale), std::llround(m[6] * scale), std::llround(m[7] * scale), std::llround(m[8] * scale)},
      scale};
  // The frame's width is split between the sides and its height counted at the top. 16 logical
  // pixels at scale 2 make 16 physical ones on each side.
  const FrameInsets frame{std::llround(placement.frame_width * scale / 2),
                          std::llround(placement.frame_width * scale / 2),
                          std::llround(placement.frame_height * scale)};
  if (auto centred = centred_position(entry, std::span(&monitor, 1), frame))
    placement.position = std::pair{centred->x, centred->y};
  else if (entry.x && entry.y)
    placement.position = std::pair{*entry.x, *entry.y};
  return placement;
}

json::object window_bounds(double inner_width, double inner_height, const BrowserWindowPlacement& placement) {
  json::object bounds{{"width", std::lround(inner_width + placement.frame_width)},
                      {"height", std::lround(inner_height + placement.frame_height)}};
  // Without a position both keys stay out, so the window is resized where it stands.
  if (placement.position) {
    bounds["left"] = std::lround(placement.position->first);
    bounds["top"] = std::lround(placement.position->second);
  }
  return bounds;
}

std::optional<std::pair<double, double>> size_within_limits(const WindowEntry& entry, double width, double height) {
  // A missing limit becomes 0 or 1e9. With a minimum width of 800, 640 by 600 gives 800 by 600.
  const double wanted_width = std::clamp(width, entry.minWidth.value_or(0), entry.maxWidth.value_or(1e9));
  const double wanted_height = std::clamp(height, entry.minHeight.value_or(0), entry.maxHeight.value_or(1e9));
  if (wanted_width == width && wanted_height == height) return std::nullopt;
  return std::pair{wanted_width, wanted_height};
}

}  // namespace nuvro::linux_platform
