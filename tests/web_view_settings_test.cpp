#include "engine/web_view_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/web_view_context.hpp"
#include "shell/window_placement.hpp"

namespace nuvro {
namespace {

// The second argument replaces the whole switch string, so most cases leave it unset to reach the
// proxy handling.
WebViewSettings with_proxy(std::optional<std::string> proxy, std::optional<std::string> extra = std::nullopt) {
  WebViewSettings settings;
  settings.proxy_url = std::move(proxy);
  settings.additional_browser_args = std::move(extra);
  return settings;
}

TEST(BrowserArguments, FixedSwitchesProxyAndOverride) {
  const std::string fixed =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  struct Case {
    WebViewSettings settings;
    std::optional<std::string> expected;  // nothing: "Invalid proxy url"
  };
  const std::vector<Case> cases = {
      {with_proxy(std::nullopt), fixed},
      {with_proxy("http://proxy.local:3128"), fixed + " --proxy-server=http://proxy.local:3128"},
      {with_proxy("socks5://127.0.0.1:1080"), fixed + " --proxy-server=socks5://127.0.0.1:1080"},
      {with_proxy("http://proxy.local"), fixed + " --proxy-server=http://proxy.local:"},
      {with_proxy("https://proxy.local:443"), std::nullopt},
      {with_proxy("ftp://proxy.local"), std::nullopt},
      {with_proxy("not a url"), std::nullopt},
      {with_proxy("ftp://ignored", "--lang=de"), "--lang=de"},
  };
  for (const Case& c : cases) {
    auto arguments = browser_arguments_for(c.settings);
    if (c.expected) {
      // ASSERT rather than EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(arguments) << *c.expected;
      EXPECT_EQ(*arguments, *c.expected);
    } else {
      ASSERT_FALSE(arguments);
      EXPECT_EQ(arguments.error(), "Invalid proxy url");
    }
  }
}

TEST(DataFolder, BelowLocalAppDataNamedByTheIdentifier) {
  using std::filesystem::path;  // the platform's own separators
  EXPECT_EQ(data_folder_for(std::nullopt, "/home/u/.local/share", "com.nuvro.desktop"),
            (path("/home/u/.local/share") / "com.nuvro.desktop").string());
  // A relative folder is placed below the identifier's folder, while the rooted one in the next
  // check is returned unchanged.
  EXPECT_EQ(data_folder_for("profiles/a", "/home/u/.local/share", "com.nuvro.desktop"),
            (path("/home/u/.local/share") / "com.nuvro.desktop" / "profiles/a").string());
  EXPECT_EQ(data_folder_for("/srv/nuvro", "/home/u/.local/share", "com.nuvro.desktop"), "/srv/nuvro");
}

TEST(Centring, FollowsTheScaleFactorAndTruncatingHalves) {
  WindowEntry entry;
  entry.width = 1280;
  entry.height = 820;
  entry.center = true;
  // The insets add 8 + 8 to the width and 31 to the height, so a decorated 1280x820 window counts
  // as 1296x851.
  const FrameInsets frame{8, 8, 31};
  struct Case {
    std::string name;
    Monitor monitor;
    bool decorated;
    double x, y;
  };
  // Each monitor gives its bounds, its work area and its scale. Centring happens in physical
  // pixels inside the work area, then the result is divided by the scale. With the work area at
  // (100, 40), x = 100 + (1820-1280)/2 = 370 and y = 40 + (1040-820)/2 = 150.
  const std::vector<Case> cases = {
      {"96 dpi, decorated",
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
       true,
       312,
       94},  // (1920-1296)/2, (1040-851)/2=94
      {"96 dpi, undecorated", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}, false, 320, 110},
      // inner 1920x1230, outer 1936x1261: (2880-1936)/2 = 472, (1572-1261)/2 = 155 (truncated)
      {"150 %", {{0, 0, 2880, 1620}, {0, 0, 2880, 1572}, 1.5}, true, 472.0 / 1.5, 155.0 / 1.5},
      {"work area offset", {{0, 0, 1920, 1080}, {100, 40, 1820, 1040}, 1.0}, false, 370, 150},
      // Wider and taller than the work area: x as computed, y at the work area's top.
      {"smaller than the window", {{0, 0, 1024, 767}, {0, 0, 1024, 767}, 1.0}, false, -128, 0},
      {"smaller, work area below a top panel", {{0, 0, 1366, 768}, {0, 27, 1366, 741}, 1.0}, true, 35, 27},
      // 1366x768 at 150 %: inner 1920x1230, outer 1936x1261; (1366-1936)/2 = -285, y at the top.
      {"small screen at 150 %", {{0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.5}, true, -285 / 1.5, 0},
  };
  for (const Case& c : cases) {
    entry.decorations = c.decorated;
    auto position = centred_position(entry, std::span(&c.monitor, 1), frame);
    ASSERT_TRUE(position) << c.name;
    EXPECT_DOUBLE_EQ(position->x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(position->y, c.y) << c.name;
  }
  const Monitor scaled{{0, 0, 2880, 1620}, {0, 0, 2880, 1572}, 1.5};

  // Without the centre flag there is no position to apply.
  entry.center = false;
  EXPECT_FALSE(centred_position(entry, std::span(&scaled, 1), frame));
  entry.center = true;
  entry.x = 5000;
  entry.y = 10;
  EXPECT_FALSE(centred_position(entry, std::span(&scaled, 1), frame)) << "a position on no monitor";
}

TEST(PhysicalSize, RoundsAndClamps) {
  EXPECT_EQ(physical_inner_size(1280, 820, 1.25).width, 1600u);
  EXPECT_EQ(physical_inner_size(1001, 3, 1.5).width, 1502u);  // 1501.5 rounds away from zero
  // A negative size becomes 0 and an oversized one stops at the largest 32-bit value instead of
  // wrapping.
  EXPECT_EQ(physical_inner_size(-5, 1e12, 1).width, 0u);
  EXPECT_EQ(physical_inner_size(-5, 1e12, 1).height, 4294967295u);
}

TEST(WebViewContexts, AutomationOnlyForExactlyTrueAndOnlyTheFirstContext) {
  for (const auto& [value, expected] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"true ", false}, {std::nullopt, false}}) {
    EXPECT_EQ(automation_requested(value), expected) << value.value_or("(unset)");
    // A new registry for each value, because a context added to a used one never gets automation
    // in this test, whatever the value.
    WebViewContextRegistry registry;
    EXPECT_EQ(registry.add("/data", "main", value).automation, expected);
  }
  WebViewContextRegistry registry;
  EXPECT_FALSE(registry.add("/a", "main", std::nullopt).automation);
  EXPECT_FALSE(registry.add("/b", "second", "true").automation) << "the registry was not empty";
  // The folder "/a" is already registered, so the new label joins that context, which keeps the
  // automation setting it was created with.
  const WebViewContext shared = registry.add("/a", "third", "true");
  EXPECT_FALSE(shared.automation);
  EXPECT_EQ(shared.labels, (std::set<std::string>{"main", "third"}));
}

}  // namespace
}  // namespace nuvro
