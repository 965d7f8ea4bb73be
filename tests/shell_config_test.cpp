/*
 * Checks the fixed configuration the program is built with: its one window, its identity and empty
 * grants, the pages it carries and its icon. Every test calls build_shell_config and looks at
 * parts of the result; all but the icon test pass null for the icon source, which is allowed and
 * leaves the window icon empty. The pages are compared with the files under dist in the source
 * folder, so an edit on one side alone shows up here.
 */
#include "config/shell_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "content/asset_table.hpp"
#include "support/source_dir.hpp"
#include "support/test_assets.hpp"

namespace nuvro {
namespace {

TEST(ShellConfig, HoldsExactlyTheMainWindow) {
  auto built = build_shell_config(nullptr);
  // A failed build ends the test here, since the lines below dereference the result.
  ASSERT_TRUE(built) << built.error();
  const ShellConfig& config = built->config;
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowEntry& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Nuvro");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.minWidth, 1024);
  EXPECT_EQ(main.minHeight, 680);
  EXPECT_TRUE(main.center);
  EXPECT_EQ(main.url.kind, WindowUrl::Kind::external);
  EXPECT_EQ(main.url.external.scheme(), "https");
  EXPECT_EQ(main.url.external.path(), "/");

  // Everything else keeps the defaults of a window entry read from "{}".
  auto defaults = window_entry_from_json(boost::json::object{});
  // An empty object gives each field its default, so the test need not repeat the values and still
  // holds when a default changes.
  ASSERT_TRUE(defaults);
  EXPECT_EQ(main.resizable, defaults->resizable);
  EXPECT_EQ(main.dragDropEnabled, defaults->dragDropEnabled);
  EXPECT_EQ(main.useHttpsScheme, defaults->useHttpsScheme);
  EXPECT_EQ(main.devtools, defaults->devtools);
  EXPECT_EQ(main.additionalBrowserArgs, defaults->additionalBrowserArgs);
}

TEST(ShellConfig, IdentityAndSecurity) {
  auto built = build_shell_config(nullptr);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->config.name, "Nuvro");
  EXPECT_EQ(built->config.identifier, "com.nuvro.desktop");
  EXPECT_TRUE(std::holds_alternative<LocalContentFolder>(built->config.frontEnd));
  EXPECT_TRUE(std::holds_alternative<InstallerInstall>(built->config.webviewInstallMode));
  EXPECT_TRUE(built->config.groupSettings.empty());
  EXPECT_FALSE(built->config.security.freezePrototype);
  EXPECT_FALSE(built->config.security.contentSecurityPolicy);
  EXPECT_TRUE(built->config.security.capabilities.empty());

  const PackageInfo& package = built->package;
  EXPECT_EQ(package.name, "Nuvro");
  // Compared as a parsed version, so the test follows NUVRO_VERSION when it changes.
  EXPECT_EQ(package.version, *parse_semantic_version(NUVRO_VERSION)) << "the project's version";
  EXPECT_EQ(package.authors, "Nuvro Technology, Inc.");
  EXPECT_EQ(package.description, "Nuvro for desktop");
  EXPECT_EQ(package.package_name, "nuvro-desktop");

  EXPECT_TRUE(built->grants.allowed.empty());
  EXPECT_TRUE(built->grants.denied.empty());
  EXPECT_FALSE(built->grants.app_manifest_present);
  EXPECT_EQ(built->catalogue.size(), 10u);
  EXPECT_FALSE(built->default_window_icon);  // no icon source
}

TEST(ShellConfig, StartPageForwardsToTheConfiguredAddress) {
  auto built = build_shell_config(nullptr);
  ASSERT_TRUE(built);
  auto page = lookup_asset(*built->assets, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(testing::text_of(*page), testing::expected_start_page());

  // dist/index.html as authored is the same page, byte for byte (CRLF included).
  std::ifstream file(testing::source_dir() + "/dist/index.html", std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration. The stream is
  // binary because text mode on Windows would turn CRLF into LF and hide a difference.
  const std::string authored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(authored, testing::expected_start_page());
  // Beside it only the page that says the web application cannot be reached, as authored.
  EXPECT_EQ(built->assets->keys(), (std::vector<std::string_view>{"/index.html", "/offline.html"}));
  std::ifstream offline_file(testing::source_dir() + "/dist/offline.html", std::ios::binary);
  const std::string offline((std::istreambuf_iterator<char>(offline_file)), std::istreambuf_iterator<char>());
  auto offline_page = lookup_asset(*built->assets, "/offline.html");
  ASSERT_TRUE(offline_page);
  EXPECT_EQ(testing::text_of(*offline_page), offline);
}

// An icon of one pixel whose four bytes all differ, so that a swapped or lost channel shows.
class FixedIcon final : public IconSource {
 public:
  Result<IconBitmaps> load_default_icon() const override {
    return IconBitmaps{1, 1, std::vector<std::uint8_t>{10, 20, 30, 40}, {0, 0, 0, 0}};
  }
};

TEST(ShellConfig, DefaultWindowIconComesFromThePlatformsBitmaps) {
  FixedIcon icon;
  auto built = build_shell_config(&icon);
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->default_window_icon);
  // The first and third bytes of the pixel change places on the way, as from BGRA to RGBA: 10, 20,
  // 30, 40 becomes 30, 20, 10, 40.
  EXPECT_EQ(built->default_window_icon->pixels, (std::vector<std::uint8_t>{30, 20, 10, 40}));
}

}  // namespace
}  // namespace nuvro
