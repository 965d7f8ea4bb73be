#include "platform/windows/window/icon_resource.hpp"

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

// Reads a bitmap as a top-down 32-bit image; nothing when fewer lines than the height come back.
std::optional<std::vector<std::uint8_t>> read_bitmap(HDC context, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  const int lines = GetDIBits(context, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (lines != height) return std::nullopt;
  return pixels;
}

}  // namespace

Result<IconBitmaps> icon_bitmaps(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return Failure{system_error_text(GetLastError())};
  struct Release {
    ICONINFO& info;
    ~Release() {
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
  } release{info};
  if (!info.hbmColor) return Failure{std::string("monochrome icons are not supported")};

  HDC context = CreateCompatibleDC(nullptr);
  if (!context) return Failure{system_error_text(GetLastError())};
  auto color = read_bitmap(context, info.hbmColor, width, height);
  auto mask = info.hbmMask ? read_bitmap(context, info.hbmMask, width, height) : std::nullopt;
  DeleteDC(context);
  if (!color) return Failure{std::string("the icon's colour bitmap could not be read")};

  IconBitmaps bitmaps;
  bitmaps.width = static_cast<std::uint32_t>(width);
  bitmaps.height = static_cast<std::uint32_t>(height);
  bitmaps.color_bgra = std::move(*color);
  if (mask) bitmaps.mask_bgra = std::move(*mask);
  return bitmaps;
}

Result<IconBitmaps> ResourceIconSource::load_default_icon() const {
  const int width = default_icon_dimension(GetSystemMetrics(SM_CXICON));
  const int height = default_icon_dimension(GetSystemMetrics(SM_CYICON));
  HMODULE module = module_ ? module_ : GetModuleHandleW(nullptr);
  HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(resource_), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
  if (!icon) return Failure{system_error_text(GetLastError())};
  auto bitmaps = icon_bitmaps(static_cast<HICON>(icon), width, height);
  DestroyIcon(static_cast<HICON>(icon));
  return bitmaps;
}

HICON icon_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {  // RGBA to BGRA
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  // An all-zero AND mask: the alpha channel alone decides what shows.
  const std::vector<std::uint8_t> zeros(((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

}  // namespace nuvro::windows_platform
