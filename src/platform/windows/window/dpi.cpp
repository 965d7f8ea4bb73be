#include "platform/windows/window/dpi.hpp"

namespace nuvro::windows_platform {
namespace {

template <class Function>
Function system_function(const wchar_t* module_name, const char* name) {
  HMODULE module = GetModuleHandleW(module_name);
  if (!module) module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  using SetAwareness = HRESULT(WINAPI*)(int);
  using SetAware = BOOL(WINAPI*)();
  if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext"))
    if (set_context(reinterpret_cast<HANDLE>(-4)))  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
      return;
  if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness"))
    if (SUCCEEDED(set_awareness(2)))  // PROCESS_PER_MONITOR_DPI_AWARE
      return;
  if (auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) set_aware();
}

UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi = system_function<GetDpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (get_dpi && SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT window_dpi(HWND window) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto get_dpi = system_function<GetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi)
    if (const UINT dpi = get_dpi(window); dpi > 0) return dpi;
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

std::vector<Monitor> display_monitors() {
  std::vector<Monitor> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(handle, &info)) return TRUE;
        auto rect = [](const RECT& r) { return PhysicalRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
            Monitor{rect(info.rcMonitor), rect(info.rcWork), monitor_dpi(handle) / 96.0});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

SIZE outer_size(SIZE inner, DWORD style, DWORD extended_style, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, inner.cx, inner.cy};
  if (!(adjust_for_dpi && adjust_for_dpi(&rect, style, FALSE, extended_style, dpi)))
    AdjustWindowRectEx(&rect, style, FALSE, extended_style);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace nuvro::windows_platform
