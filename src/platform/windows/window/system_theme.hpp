#pragma once

#include <windows.h>

#include <cstdint>

#include <optional>

#include "config/window_entry.hpp"

namespace nuvro::windows_platform {

// What the system says about its theme, as far as it could be asked.
struct SystemThemeReadings {
  std::optional<std::uint32_t> apps_use_light_theme;  // the "AppsUseLightTheme" value, when readable
  std::optional<bool> apps_should_use_dark_mode;      // the system's own answer, where it offers one
  std::optional<bool> high_contrast;                  // nothing when the query failed
};

// The theme of a window that follows the system: the registry value (0 is dark), else the
// system's answer (no answer is light); dark becomes light under high contrast.
Theme system_window_theme(const SystemThemeReadings& readings);

// How a theme reaches the title bar on a given Windows build: a window attribute (19 below build
// 18986, 20 from there on) on builds above 17762, the "UseImmersiveDarkModeColors" window
// property on older ones; the value is 1 for dark and 0 for light.
struct TitleBarThemeCall {
  enum class Method { window_attribute, window_property };
  Method method = Method::window_property;
  std::uint32_t attribute = 0;  // for window_attribute
  std::uint32_t value = 0;
};
TitleBarThemeCall title_bar_theme_call(std::uint32_t windows_build, Theme theme);

// The registry value, the system's dark-mode answer (uxtheme, builds from 17763 on) and the
// high-contrast setting, as far as they can be read.
SystemThemeReadings read_system_theme();

// The Windows build number (RtlGetVersion, which does not depend on the manifest).
std::uint32_t windows_build_number();

// Draws the window's title bar dark or light as this build does it.
void apply_title_bar_theme(HWND window, Theme theme);

}  // namespace nuvro::windows_platform
