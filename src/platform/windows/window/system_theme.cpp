/*
 * Decides whether a window is dark or light and applies that to its title bar. Reading and
 * deciding are kept apart: read_system_theme collects what Windows answers, while
 * system_window_theme and title_bar_theme_call depend on their arguments alone. The build number
 * governs both whether uxtheme is asked and how the title bar is told.
 */
#include "platform/windows/window/system_theme.hpp"

#include <dwmapi.h>

namespace nuvro::windows_platform {

Theme system_window_theme(const SystemThemeReadings& readings) {
  // A registry value settles it even where the other reading disagrees: 1 is light whatever
  // uxtheme says.
  bool dark = readings.apps_use_light_theme ? *readings.apps_use_light_theme == 0
                                            : readings.apps_should_use_dark_mode.value_or(false);
  if (dark && readings.high_contrast.value_or(false)) dark = false;
  return dark ? Theme::dark : Theme::light;
}

TitleBarThemeCall title_bar_theme_call(std::uint32_t windows_build, Theme theme) {
  const std::uint32_t value = theme == Theme::dark ? 1 : 0;
  // An unknown build, reported as 0, lands here too. Build 17763 gets attribute 19, build 19045
  // gets 20.
  if (windows_build <= 17762) return {TitleBarThemeCall::Method::window_property, 0, value};
  return {TitleBarThemeCall::Method::window_attribute, windows_build < 18986 ? 19u : 20u, value};
}

SystemThemeReadings read_system_theme() {
  SystemThemeReadings readings;
  DWORD value = 0;
  DWORD size = sizeof value;
  // The type filter refuses anything but a DWORD, so value is written whole or the reading stays
  // empty.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
    readings.apps_use_light_theme = value;

  // uxtheme's ordinal 132 answers "should applications use dark mode" from build 17763 on; on
  // older builds the ordinal is another function and must not be called.
  if (!readings.apps_use_light_theme && windows_build_number() >= 17763) {
    using ShouldAppsUseDarkMode = BOOLEAN(WINAPI*)();
    // Looks in the system folder only, so a uxtheme.dll beside the program is not picked up.
    if (HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
      if (auto ask = reinterpret_cast<ShouldAppsUseDarkMode>(
              reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(132)))))
        readings.apps_should_use_dark_mode = ask() != 0;
  }

  HIGHCONTRASTA contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0))
    readings.high_contrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  return readings;
}

std::uint32_t windows_build_number() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Asked once per process, and the static's initialisation is thread-safe. A failure is kept as
  // 0, which makes callers behave as on an old build: no uxtheme call, and the window property for
  // the title bar.
  static const std::uint32_t build = [] {
    auto get_version = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0) return std::uint32_t{0};
    return static_cast<std::uint32_t>(info.dwBuildNumber);
  }();
  return build;
}

void apply_title_bar_theme(HWND window, Theme theme) {
  const TitleBarThemeCall call = title_bar_theme_call(windows_build_number(), theme);
  if (call.method == TitleBarThemeCall::Method::window_property) {
    SetPropW(window, L"UseImmersiveDarkModeColors", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(call.value)));
    return;
  }
  // The attribute is read as a four-byte BOOL, hence the copy. The result is not checked: a
  // refusal leaves the title bar as it was.
  const BOOL value = call.value;
  DwmSetWindowAttribute(window, call.attribute, &value, sizeof value);
}

}  // namespace nuvro::windows_platform
