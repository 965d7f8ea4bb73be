#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace nuvro {

// Width x height pixels, rows top-down, bytes red, green, blue, alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The two bitmaps of an icon as the window system hands them out: top-down, 32 bits per
// pixel, bytes blue, green, red, alpha. A monochrome icon has no colour bitmap.
struct IconBitmaps {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::vector<std::uint8_t>> color_bgra;
  std::vector<std::uint8_t> mask_bgra;
};

// The icon edge length to ask for: the system metric, or 32 when the metric is below 1.
int default_icon_dimension(int system_metric);

// Turns the icon's bitmaps into the default window icon: alpha comes from the mask when every
// colour pixel has alpha 0 (opaque where the mask's first byte is 0), then BGRA becomes RGBA.
Result<RgbaImage> rgba_icon_from_bitmaps(IconBitmaps bitmaps);

// Where the platform layer gets the icon bitmaps from (the program's icon resource on
// Windows); nothing when there is none.
class IconSource {
 public:
  virtual ~IconSource() = default;
  virtual Result<IconBitmaps> load_default_icon() const = 0;
};

}  // namespace nuvro
