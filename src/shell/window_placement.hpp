#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/window_entry.hpp"

namespace nuvro {

struct PhysicalRect {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  bool contains(std::int64_t x, std::int64_t y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
};

struct Monitor {
  PhysicalRect area;        // the whole monitor
  PhysicalRect work_area;   // without task bars and panels
  double scale_factor = 1;  // DPI / 96
};

// The frame around a decorated window's client area, in physical pixels: left and right borders,
// and the top part (title bar and top border). The bottom border is not used.
struct FrameInsets {
  std::int64_t left = 0, right = 0, top = 0;
};

struct InnerSize {
  std::uint32_t width = 0, height = 0;
};

// The entry's logical size in physical pixels on a monitor of that scale, rounded and clamped.
InnerSize physical_inner_size(double width, double height, double scale_factor);

// The monitor that centring uses: the primary one (holding 0, 0) or, when the entry gives a
// position, the one containing it; nothing when none does.
std::optional<Monitor> centring_monitor(const WindowEntry& entry, std::span<const Monitor> monitors);

// The logical position of a window centred on the monitor's work area (it may lie left of the
// work area when the window is wider), never above the work area's top; nothing when the entry
// does not ask for centring.
struct LogicalPoint {
  double x = 0, y = 0;
};
std::optional<LogicalPoint> centred_position(const WindowEntry& entry, std::span<const Monitor> monitors,
                                             const FrameInsets& frame);

}  // namespace nuvro
