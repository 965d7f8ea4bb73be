/*
 * Checks, as tables of cases, how the dark or light theme is chosen from system readings and how
 * it is applied on each Windows build.
 */
#include "shell/title_bar_theme.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

struct ThemeCase {
  const char* name;
  // Filled by position: the registry value, whether the system says dark, whether high contrast is
  // on. An empty value means that the reading is missing.
  SystemThemeReadings readings;
  Theme expected;
};

TEST(SystemWindowTheme, FollowsTheRegistryThenTheSystemAnswerAndHighContrast) {
  const ThemeCase cases[] = {
      {"registry 0 is dark", {0u, std::nullopt, false}, Theme::dark},
      {"registry 1 is light", {1u, true, false}, Theme::light},
      {"any other registry value is light", {7u, std::nullopt, false}, Theme::light},
      {"the registry wins over the system answer", {0u, false, false}, Theme::dark},
      {"no registry value: the system says dark", {std::nullopt, true, false}, Theme::dark},
      {"no registry value: the system says light", {std::nullopt, false, false}, Theme::light},
      {"no registry value and no answer is light", {std::nullopt, std::nullopt, false}, Theme::light},
      {"high contrast turns dark into light", {0u, std::nullopt, true}, Theme::light},
      {"high contrast leaves light light", {1u, std::nullopt, true}, Theme::light},
      {"a failed high-contrast query keeps dark", {0u, std::nullopt, std::nullopt}, Theme::dark},
  };
  for (const auto& c : cases) EXPECT_EQ(system_window_theme(c.readings), c.expected) << c.name;
}

// The rows sit on both sides of each change: window_property up to 17762, attribute 19 from 17763
// to 18985, attribute 20 from 18986. The value is 1 for dark and 0 for light.
TEST(TitleBarThemeCall, PicksTheMechanismByWindowsBuild) {
  using Method = TitleBarThemeCall::Method;
  struct Case {
    std::uint32_t build;
    Theme theme;
    Method method;
    std::uint32_t attribute;
    std::uint32_t value;
  } const cases[] = {
      {17134, Theme::dark, Method::window_property, 0, 1},   {17762, Theme::light, Method::window_property, 0, 0},
      {17763, Theme::dark, Method::window_attribute, 19, 1}, {18985, Theme::light, Method::window_attribute, 19, 0},
      {18986, Theme::dark, Method::window_attribute, 20, 1}, {22631, Theme::light, Method::window_attribute, 20, 0},
  };
  for (const auto& c : cases) {
    const auto call = title_bar_theme_call(c.build, c.theme);
    EXPECT_EQ(call.method, c.method) << c.build;
    // A window_property call has no attribute to compare; the 0 in those rows is a filler.
    if (c.method == Method::window_attribute) {
      EXPECT_EQ(call.attribute, c.attribute) << c.build;
    }
    EXPECT_EQ(call.value, c.value) << c.build;
  }
}

}  // namespace
}  // namespace nuvro
