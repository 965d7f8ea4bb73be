/*
 * Pins the content of the table that build_permission_catalogue returns, a map from manifest key
 * to permissions, permission sets and a default set. Each test builds its own copy, so none
 * depends on another. The tests go from the outside in: keys and counts first, then the rule that
 * ties an identifier to its command and its opposite, then the order and membership of the default
 * sets. A change to the catalogue's permissions needs the matching counts changed here too.
 */
#include "config/permission_catalogue.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

TEST(PermissionCatalogue, HasTheTenManifestsInKeyOrder) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalogue) keys.push_back(key);
  // Comparing whole vectors checks the iteration order as well as the names: "core" comes first
  // because it is a prefix of the others.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window"}));
}

TEST(PermissionCatalogue, PermissionCountsPerManifest) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},       {"core:app", 32},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 158}};
  std::size_t total = 0;
  for (const auto& [key, manifest] : catalogue) {
    // expected.at throws for a key that is not in the table above, so an extra manifest fails the
    // test instead of slipping through.
    EXPECT_EQ(manifest.permissions.size(), expected.at(key)) << key;
    EXPECT_TRUE(manifest.permission_sets.empty()) << key;
    // This has to be an ASSERT: the lines below dereference the default set.
    ASSERT_TRUE(manifest.default_set) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    total += manifest.permissions.size();
  }
  // The loop sees only manifests that are present, so the sum is what shows a missing one that has
  // permissions: 32 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 158 = 330.
  EXPECT_EQ(total, 330u);
}

TEST(PermissionCatalogue, EveryPermissionAllowsOrDeniesItsOneCommand) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  for (const auto& [key, manifest] : catalogue) {
    for (const auto& [id, rule] : manifest.permissions) {
      EXPECT_EQ(rule.identifier, id);
      const bool allow = id.starts_with("allow-");
      // Whatever does not start with "allow-" is taken for "deny-", hence six or five characters.
      // "deny-set-title" gives the stem "set-title" and, with the dashes turned, the command
      // "set_title".
      const std::string stem = id.substr(allow ? 6 : 5);
      std::string command = stem;
      std::replace(command.begin(), command.end(), '-', '_');
      const auto& listed = allow ? rule.allowed_commands : rule.denied_commands;
      const auto& other = allow ? rule.denied_commands : rule.allowed_commands;
      EXPECT_EQ(listed, std::vector<std::string>{command}) << key << " " << id;
      EXPECT_TRUE(other.empty()) << key << " " << id;
      // Permissions come in pairs, so each count in the test above is even; adding one half alone
      // fails here.
      EXPECT_TRUE(manifest.permissions.contains((allow ? "deny-" : "allow-") + stem)) << key << " " << id;
    }
  }
  const auto& window = catalogue.at("core:window").permissions;
  EXPECT_EQ(window.at("allow-set-title").allowed_commands, std::vector<std::string>{"set_title"});
  EXPECT_EQ(window.at("deny-set-title").denied_commands, std::vector<std::string>{"set_title"});
}

TEST(PermissionCatalogue, DefaultSetsKeepTheirGivenOrder) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  EXPECT_EQ(catalogue.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const auto& window = catalogue.at("core:window").default_set->permissions;
  ASSERT_EQ(window.size(), 28u);
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window[1], "allow-scale-factor");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(catalogue.at("core:path").default_set->permissions.front(), "allow-resolve-directory");
  EXPECT_EQ(catalogue.at("core:tray").default_set->permissions.back(), "allow-set-show-menu-on-left-click");
  EXPECT_EQ(catalogue.at("core:webview").default_set->permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  // Every group default set names only allow- permissions of its own manifest.
  for (const auto& [key, manifest] : catalogue) {
    // The "core" set names the default sets of other manifests, such as "core:path:default", and
    // "core" has no permissions of its own, so the membership rule cannot hold for it.
    if (key == "core") continue;
    for (const std::string& member : manifest.default_set->permissions) {
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
    }
  }
}

}  // namespace
}  // namespace nuvro
