/*
 * Checks the fallback for icon sizes and the conversion of icon bitmaps to RGBA pixels, where
 * alpha comes from the colour bitmap if any pixel has some and otherwise from the mask.
 */
#include "config/window_icon.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

TEST(DefaultIconDimension, FallsBackTo32BelowOne) {
  EXPECT_EQ(default_icon_dimension(0), 32);
  EXPECT_EQ(default_icon_dimension(-5), 32);
  EXPECT_EQ(default_icon_dimension(1), 1);
  EXPECT_EQ(default_icon_dimension(48), 48);
}

// By the mask the alphas would be 255 and 0; the expected 0 and 7 are the bitmap's own.
TEST(RgbaIcon, KeepsAlphaWhenAnyPixelHasIt) {
  // Two pixels, BGRA; the second has alpha, so the mask is ignored.
  IconBitmaps bitmaps{2, 1, std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 7}, {0, 0, 0, 0, 255, 255, 255, 255}};
  auto icon = rgba_icon_from_bitmaps(bitmaps);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 7}));
}

// The mask has four bytes per pixel and the first one decides: 0 gives alpha 255, anything else
// gives 0. The group {0, 9, 9, 9} therefore still makes an opaque pixel.
TEST(RgbaIcon, TakesAlphaFromTheMaskWhenEveryAlphaIsZero) {
  IconBitmaps bitmaps{2,
                      2,
                      std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0},
                      {0, 9, 9, 9, 255, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}};
  auto icon = rgba_icon_from_bitmaps(bitmaps);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255, 12, 11, 10, 0}));
}

// Four mask bytes cover one pixel, so the second keeps its alpha of 0.
TEST(RgbaIcon, ShortMaskSetsOnlyThePixelsItCovers) {
  IconBitmaps bitmaps{2, 1, std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0}};
  auto icon = rgba_icon_from_bitmaps(bitmaps);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(RgbaIcon, MonochromeIconsAreRefused) {
  auto icon =
      rgba_icon_from_bitmaps(IconBitmaps{32, 32, std::nullopt, std::vector<std::uint8_t>(std::size_t{32} * 32 * 4)});
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "monochrome icons are not supported");
}

}  // namespace
}  // namespace nuvro
