/*
 * Turns the system's theme readings into light or dark and picks the title bar call for a Windows
 * build, from its arguments alone.
 */
#include "shell/title_bar_theme.hpp"

namespace nuvro {

Theme system_window_theme(const SystemThemeReadings& readings) {
  bool dark = readings.apps_use_light_theme ? *readings.apps_use_light_theme == 0
                                            : readings.apps_should_use_dark_mode.value_or(false);
  // Only a dark result is overridden. A failed high contrast query counts as off, so a registry
  // value of 0 then stays dark.
  if (dark && readings.high_contrast.value_or(false)) dark = false;
  return dark ? Theme::dark : Theme::light;
}

TitleBarThemeCall title_bar_theme_call(std::uint32_t windows_build, Theme theme) {
  const std::uint32_t value = theme == Theme::dark ? 1 : 0;
  if (windows_build <= 17762) return {TitleBarThemeCall::Method::window_property, 0, value};
  return {TitleBarThemeCall::Method::window_attribute, windows_build < 18986 ? 19u : 20u, value};
}

std::string_view theme_name(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

}  // namespace nuvro
