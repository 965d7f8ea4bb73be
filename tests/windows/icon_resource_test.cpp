// The program's icon resource read back through the window system, under Wine.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- icon resource

TEST(ResourceIcon, TheProgramIconBecomesAnRgbaImageOfTheSystemSize) {
  auto bitmaps = ResourceIconSource().load_default_icon();
  ASSERT_TRUE(bitmaps.ok()) << bitmaps.error();
  auto icon = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(icon.ok()) << icon.error();
  // The expected side is worked out from this machine's own icon metric, so the test holds for
  // whatever size the system reports.
  const int size = default_icon_dimension(GetSystemMetrics(SM_CXICON));
  ASSERT_EQ(icon->width, static_cast<std::uint32_t>(size));
  ASSERT_EQ(icon->pixels.size(), std::size_t(size) * size * 4);
  // Rows run from the top, four bytes to a pixel. With size 32, pixel (5, 16) starts at byte (16 *
  // 32 + 5) * 4 = 2068. The pointer reaches into icon->pixels, so it is good only while that
  // vector is unchanged.
  auto pixel = [&](int x, int y) { return &icon->pixels[(std::size_t(y) * size + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the corner outside the rounded square is transparent";
  const std::uint8_t* blue = pixel(size / 8 + 1, size / 2);  // inside the square, left of the "N"
  EXPECT_EQ(blue[3], 255);
  EXPECT_GT(blue[2], 200) << "blue is the third byte: red and blue were swapped";
  EXPECT_LT(blue[0], 100);
}

TEST(ResourceIcon, AMissingResourceGivesNoIcon) {
  EXPECT_FALSE(ResourceIconSource(nullptr, 999).load_default_icon().ok());
}

// An icon made from a colour bitmap whose alpha is 0 everywhere, and a mask that is 0 (opaque) in
// its left half.
HICON icon_without_alpha(int size) {
  std::vector<std::uint32_t> color(std::size_t(size) * size, 0x00336699);  // BGRA bytes 99 66 33 00
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so row 0 comes first in memory. Rows of 32-bit
  // pixels need no padding, which lets one memcpy fill the bitmap.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP color_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::memcpy(bits, color.data(), color.size() * 4);
  ReleaseDC(nullptr, screen);
  // CreateBitmap expects each row padded to a 16-bit word. A size of 32 gives (47 / 16) * 2 = 4
  // bytes, and 20 also gives 4.
  const int stride = ((size + 15) / 16) * 2;
  std::vector<std::uint8_t> mask(std::size_t(stride) * size, 0);
  // A set mask bit is transparent, and the leftmost pixel is the highest bit of its byte. For x =
  // 17 that is byte 2 and bit 0x80 >> 1 = 0x40.
  for (int y = 0; y < size; ++y)
    for (int x = size / 2; x < size; ++x) mask[std::size_t(y) * stride + x / 8] |= 0x80 >> (x % 8);
  HBITMAP mask_bitmap = CreateBitmap(size, size, 1, 1, mask.data());
  ICONINFO icon_info{TRUE, 0, 0, mask_bitmap, color_bitmap};
  HICON icon = CreateIconIndirect(&icon_info);
  // CreateIconIndirect copies both bitmaps, so they are released here; the caller owns the icon
  // and must destroy it.
  DeleteObject(color_bitmap);
  DeleteObject(mask_bitmap);
  return icon;
}

TEST(ResourceIcon, AlphaComesFromTheMaskWhenTheColourBitmapHasNone) {
  HICON icon = icon_without_alpha(32);
  ASSERT_NE(icon, nullptr);
  auto bitmaps = icon_bitmaps(icon, 32, 32);
  // The icon goes before the conversion, so what icon_bitmaps returned must not depend on the
  // handle any more.
  DestroyIcon(icon);
  ASSERT_TRUE(bitmaps.ok()) << bitmaps.error();
  auto image = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(image.ok());
  // Columns 3 and 28 of row 10 lie on either side of the mask's edge at column 16.
  const std::uint8_t* left = &image->pixels[(10 * 32 + 3) * 4];
  const std::uint8_t* right = &image->pixels[(10 * 32 + 28) * 4];
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(right[3], 0);
  EXPECT_EQ(left[0], 0x33);  // red first
  EXPECT_EQ(left[2], 0x99);
}

TEST(ResourceIcon, AMonochromeIconIsRefused) {
  // One bit per pixel makes 4 bytes a row for 32 rows. An icon of this depth has no separate
  // colour bitmap for icon_bitmaps to read.
  const std::vector<std::uint8_t> and_bits(4 * 32, 0xff), xor_bits(4 * 32, 0);
  HICON icon = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, and_bits.data(), xor_bits.data());
  ASSERT_NE(icon, nullptr);
  auto bitmaps = icon_bitmaps(icon, 32, 32);
  DestroyIcon(icon);
  ASSERT_FALSE(bitmaps.ok());
  EXPECT_EQ(bitmaps.error(), "monochrome icons are not supported");
}

TEST(ResourceIcon, AnRgbaImageBecomesAWindowIconThatReadsBackTheSame) {
  RgbaImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  // Red, green and blue differ, so a swapped channel shows in the comparison, and full alpha keeps
  // the colours free of any blending.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 0x10;
    image.pixels[i + 1] = 0x80;
    image.pixels[i + 2] = 0xf0;
    image.pixels[i + 3] = 0xff;
  }
  HICON icon = icon_from_rgba(image);
  ASSERT_NE(icon, nullptr);
  auto bitmaps = icon_bitmaps(icon, 16, 16);
  DestroyIcon(icon);
  ASSERT_TRUE(bitmaps.ok());
  auto back = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->pixels, image.pixels);
}

}  // namespace
}  // namespace nuvro::windows_platform
