#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/title_bar_theme.hpp"

namespace nuvro::windows_platform {

// The registry value, the system's dark-mode answer (uxtheme, builds from 17763 on) and the
// high-contrast setting, as far as they can be read.
SystemThemeReadings read_system_theme();

// The Windows build number (RtlGetVersion, which does not depend on the manifest).
std::uint32_t windows_build_number();

// Draws the window's title bar dark or light as this build does it.
void apply_title_bar_theme(HWND window, Theme theme);

}  // namespace nuvro::windows_platform
