// The title-bar theme: from the registry and its changes under Wine, and the rules it follows.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- title-bar theme

class PersonalizeKey : public ::testing::Test {
 protected:
  // Both set and TearDown go through this path under HKEY_CURRENT_USER, so the value a test writes
  // is the value removed after it.
  static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  void set(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  // Runs after a failed test too, so a written value never reaches the next test. The result is
  // ignored because a value that is already gone is no error here.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme"); }
};

TEST_F(PersonalizeKey, TheRegistryValueDecidesTheSystemTheme) {
  set(0);
  // The reading is optional: a missing value would not compare equal to 0u, so this also proves
  // that the value was found.
  EXPECT_EQ(read_system_theme().apps_use_light_theme, 0u);
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::dark);
  set(1);
  // The readings are taken again on each call; a result kept from the first read would still say
  // dark here.
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::light);
  EXPECT_TRUE(read_system_theme().high_contrast.has_value()) << "the high-contrast query answers";
}

TEST_F(PersonalizeKey, AWindowFollowingTheSystemRaisesThemeChangedOncePerChange) {
  set(1);
  // Declared before the window, and so destroyed after it: the event callback holds a reference to
  // this vector for as long as the window lives.
  std::vector<std::pair<std::string, json::value>> raised;
  WindowEntry entry = main_entry();
  entry.visible = false;
  auto window = MainWindow::create(
      entry, std::nullopt,
      {[&](const WindowEvent& event) { raised.emplace_back(event.name, event.payload); },
       [] { return true; }, [] {}});
  ASSERT_TRUE(window.ok()) << window.error().message();
  EXPECT_EQ((*window)->theme(), Theme::light);
  // Filters everything raised so far on each call, so other events of the window do not disturb
  // the count.
  auto theme_events = [&] {
    std::vector<json::value> payloads;
    for (auto& [event, payload] : raised)
      if (event == "bexil://theme-changed") payloads.push_back(payload);
    return payloads;
  };

  set(0);
  // A message sent to a window of the same thread runs its window procedure before SendMessageW
  // returns, so the theme can be read on the next line without pumping messages.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ((*window)->theme(), Theme::dark);
  // The registry still says 0, so this repeated notice changes nothing and must raise no second
  // event.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // Stops the test unless there is exactly one event, which also keeps the index 0 below in range.
  ASSERT_EQ(theme_events().size(), 1u);
  EXPECT_EQ(theme_events()[0], json::value("dark"));

  // A window with a theme of its own does not follow the system, even where the system's theme is
  // now the other one.
  entry.theme = Theme::light;
  // Counts by adding a bool, 1 for a theme change and 0 for other events.
  std::size_t fixed_theme_events = 0;
  auto fixed = MainWindow::create(
      entry, std::nullopt,
      {[&](const WindowEvent& event) { fixed_theme_events += event.name == "bexil://theme-changed"; },
       [] { return true; }, [] {}});
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ((*fixed)->theme(), Theme::light);
  set(0);
  // Without a dark system the light theme expected below would prove nothing, so this stops the
  // test.
  ASSERT_EQ(system_window_theme(read_system_theme()), Theme::dark);
  SendMessageW((*fixed)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // This notice names no setting: the window procedure gets a null lParam where the one before had
  // a string.
  SendMessageW((*fixed)->handle(), WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ((*fixed)->theme(), Theme::light);
  EXPECT_EQ(fixed_theme_events, 0u) << "a window of a fixed theme followed the system";
}

// ---- the theme from the readings, and the title bar call by build

struct ThemeCase {
  const char* name;
  // In order: the registry value, whether the system says dark, and whether high contrast is on.
  // An empty optional is a reading that could not be had.
  SystemThemeReadings readings;
  Theme expected;
};

TEST(SystemWindowTheme, FollowsTheRegistryThenTheSystemAnswerAndHighContrast) {
  // The first reading that exists decides, then high contrast may override it: {1u, true, false}
  // is light although the system says dark, and {0u, nullopt, true} starts as dark and ends as
  // light.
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

TEST(TitleBarThemeCall, PicksTheMechanismByWindowsBuild) {
  using Method = TitleBarThemeCall::Method;
  // The builds stand on both sides of each switch: 17762 still uses the window property and 17763
  // attribute 19, 18985 still attribute 19 and 18986 attribute 20.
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
    // The table's 0 for window_property is only a filler, so the attribute is compared just where
    // the call uses one. The value, 1 for dark and 0 for light, counts for both mechanisms.
    if (c.method == Method::window_attribute) {
      EXPECT_EQ(call.attribute, c.attribute) << c.build;
    }
    EXPECT_EQ(call.value, c.value) << c.build;
  }
}

}  // namespace
}  // namespace nuvro::windows_platform
