/*
 * Works out where a centred window goes, in logical coordinates. centred_position picks a monitor
 * through centring_monitor, computes the window's physical size with that monitor's scale factor,
 * centres it in the work area and converts back with the same factor.
 */
#include "shell/window_placement.hpp"

#include <algorithm>
#include <cmath>

namespace nuvro {

InnerSize physical_inner_size(double width, double height, double scale_factor) {
  const auto physical = [&](double logical) {
    const double rounded = std::round(logical * scale_factor);
    // Clamped first, because converting a double outside the range of the target type is
    // undefined.
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 4294967295.0));
  };
  return {physical(width), physical(height)};
}

std::optional<Monitor> centring_monitor(const WindowEntry& entry, std::span<const Monitor> monitors) {
  // Both coordinates are needed; with only one given, the monitor containing the origin is chosen.
  const bool positioned = entry.x && entry.y;
  const double x = positioned ? *entry.x : 0, y = positioned ? *entry.y : 0;
  for (const Monitor& monitor : monitors) {
    // The logical position is scaled by each candidate's own factor, so 1000 is tested as 1500 at
    // 1.5. The first match in the list wins.
    const double sx = positioned ? x * monitor.scale_factor : 0, sy = positioned ? y * monitor.scale_factor : 0;
    if (monitor.area.contains(static_cast<std::int64_t>(sx), static_cast<std::int64_t>(sy))) return monitor;
  }
  return std::nullopt;
}

std::optional<LogicalPoint> centred_position(const WindowEntry& entry, std::span<const Monitor> monitors,
                                             const FrameInsets& frame) {
  if (!entry.center) return std::nullopt;
  const auto monitor = centring_monitor(entry, monitors);
  if (!monitor) return std::nullopt;
  const InnerSize inner = physical_inner_size(entry.width, entry.height, monitor->scale_factor);
  // Signed and wider, so the subtractions below can go negative for a window larger than the work
  // area.
  std::int64_t outer_width = inner.width, outer_height = inner.height;
  if (entry.decorations) {
    outer_width += frame.left + frame.right;
    outer_height += frame.top;
  }
  const PhysicalRect& work = monitor->work_area;
  const std::int64_t x = work.left + (work.width - outer_width) / 2;
  // A window taller than the work area keeps its title bar reachable: it starts at the top.
  const std::int64_t y = std::max(work.top, work.top + (work.height - outer_height) / 2);
  // Without decorations, a width of 800 at factor 1.25 is 1000 physical; in a work area from 0 to
  // 1920 that gives x = 460, returned as 368.
  return LogicalPoint{static_cast<double>(x) / monitor->scale_factor, static_cast<double>(y) / monitor->scale_factor};
}

}  // namespace nuvro
