#pragma once

#include <windows.h>

#include <vector>

#include "shell/window_placement.hpp"

namespace nuvro::windows_platform {

// Asks for per-monitor DPI awareness at run time (the manifest carries no DPI setting), with the
// older calls where the newer ones are missing.
void become_dpi_aware();

// The DPI of a monitor or a window; 96 where the system cannot tell.
UINT monitor_dpi(HMONITOR monitor);
UINT window_dpi(HWND window);

// Every monitor with its area, work area and scale factor.
std::vector<Monitor> display_monitors();

// The outer size of a window with this style whose client area has the given physical size.
SIZE outer_size(SIZE inner, DWORD style, DWORD extended_style, UINT dpi);

}  // namespace nuvro::windows_platform
