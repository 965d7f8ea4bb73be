/*
 * Converts an icon's bitmaps within the colour buffer: the size is checked first, alpha is filled
 * in from the mask if needed, and the channels are swapped last.
 */
#include "config/window_icon.hpp"

#include <algorithm>
#include <utility>

namespace nuvro {

int default_icon_dimension(int system_metric) { return system_metric < 1 ? 32 : system_metric; }

Result<RgbaImage> rgba_icon_from_bitmaps(IconBitmaps bitmaps) {
  if (!bitmaps.color_bgra) return Failure{std::string("monochrome icons are not supported")};
  std::vector<std::uint8_t> pixels = std::move(*bitmaps.color_bgra);
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
  const std::size_t expected = std::size_t{bitmaps.width} * bitmaps.height * 4;
  if (pixels.size() != expected) return Failure{std::string("icon colour bitmap has the wrong size")};

  bool any_alpha = false;
  // One non-zero alpha byte is enough to keep the bitmap's own alpha and ignore the mask.
  for (std::size_t i = 3; i < pixels.size(); i += 4) any_alpha = any_alpha || pixels[i] != 0;
  if (!any_alpha) {
    // Pixels beyond a shorter mask keep alpha 0.
    const std::size_t count = std::min(pixels.size(), bitmaps.mask_bgra.size()) / 4;
    for (std::size_t p = 0; p < count; ++p) pixels[p * 4 + 3] = bitmaps.mask_bgra[p * 4] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return RgbaImage{bitmaps.width, bitmaps.height, std::move(pixels)};
}

}  // namespace nuvro
