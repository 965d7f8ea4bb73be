#pragma once

#include <windows.h>

#include <optional>

#include "config/window_icon.hpp"

namespace nuvro::windows_platform {

inline constexpr WORD application_icon_resource = 32512;

// The default window icon's bitmaps from an icon resource of a module (the program's own
// icon group 32512 unless told otherwise), at the system's icon size.
class ResourceIconSource final : public IconSource {
 public:
  explicit ResourceIconSource(HMODULE module = nullptr, WORD resource = application_icon_resource)
      : module_(module), resource_(resource) {}
  Result<IconBitmaps> load_default_icon() const override;

 private:
  HMODULE module_;
  WORD resource_;
};

// The bitmaps of an icon handle, read as top-down 32-bit images of the given size.
Result<IconBitmaps> icon_bitmaps(HICON icon, int width, int height);

// A window icon made from an RGBA image; nothing when the system refuses it.
HICON icon_from_rgba(const RgbaImage& image);

}  // namespace nuvro::windows_platform
