// The title-bar theme from the registry, and its changes, under Wine.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- title-bar theme

class PersonalizeKey : public ::testing::Test {
 protected:
  static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // A failed assertion here leaves only this helper; the test that called it goes on.
  void set(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  // Runs after a failed test too, so the value does not reach the next one.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme"); }
};

TEST_F(PersonalizeKey, TheRegistryValueDecidesTheSystemTheme) {
  set(0);
  EXPECT_EQ(read_system_theme().apps_use_light_theme, 0u);
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::dark);
  set(1);
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::light);
  EXPECT_TRUE(read_system_theme().high_contrast.has_value()) << "the high-contrast query answers";
}

TEST_F(PersonalizeKey, AWindowFollowingTheSystemRaisesThemeChangedOncePerChange) {
  set(1);
  // Declared before the window, whose callback refers to it, so it is destroyed after the window.
  // It stores strings because the event's `string_view` owns nothing.
  std::vector<std::pair<std::string, json::value>> raised;
  WindowEntry entry = main_entry();
  entry.visible = false;
  auto window = MainWindow::create(
      entry, std::nullopt,
      {[&](std::string_view event, const json::value& payload) { raised.emplace_back(event, payload); },
       [] { return true; }, [] {}});
  ASSERT_TRUE(window.ok()) << window.error().message();
  EXPECT_EQ((*window)->theme(), Theme::light);
  // Filters afresh on each call, so other events the window raises do not disturb the count.
  auto theme_events = [&] {
    std::vector<json::value> payloads;
    for (auto& [event, payload] : raised)
      if (event == "bexil://theme-changed") payloads.push_back(payload);
    return payloads;
  };

  set(0);
  // The registry is written first because the message carries only the name of what changed, not
  // the new value. Sent to a window of this thread, it is handled before the call returns, so
  // nothing needs pumping.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ((*window)->theme(), Theme::dark);
  // The registry still says 0 and the window is already dark, so this repeat must add no event:
  // the count stays at 1.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_EQ(theme_events().size(), 1u);
  EXPECT_EQ(theme_events()[0], json::value("dark"));

  // A window with a theme of its own does not follow the system, even where the system's theme is
  // now the other one.
  entry.theme = Theme::light;
  std::size_t fixed_theme_events = 0;
  auto fixed = MainWindow::create(
      entry, std::nullopt,
      {[&](std::string_view event, const json::value&) { fixed_theme_events += event == "bexil://theme-changed"; },
       [] { return true; }, [] {}});
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ((*fixed)->theme(), Theme::light);
  set(0);
  // Proves that the system really is dark; if it were light, the checks below would pass even for
  // a window that follows it.
  ASSERT_EQ(system_window_theme(read_system_theme()), Theme::dark);
  SendMessageW((*fixed)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // The same message without a setting's name, a null `lParam`, must leave the theme alone too.
  SendMessageW((*fixed)->handle(), WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ((*fixed)->theme(), Theme::light);
  EXPECT_EQ(fixed_theme_events, 0u) << "a window of a fixed theme followed the system";
}

}  // namespace
}  // namespace nuvro::windows_platform
