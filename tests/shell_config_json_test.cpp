/*
 * Checks shell_config_from_json, which turns JSON text and a version string into the program's
 * configuration or into an error text. The tests start from the authored src/config/nuvro.json:
 * one reads it as it stands, the other applies a single change per case and expects the exact
 * error. Because the starting point is valid, each error can be put down to its change.
 */
#include "config/shell_config_json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/source_dir.hpp"

namespace nuvro {
namespace {

namespace json = boost::json;

// Reads the file anew on each call, so callers may alter what they get. json::parse throws on
// empty or malformed text, so a file that cannot be read ends the test with an exception.
json::object authored_configuration() {
  std::ifstream file(testing::source_dir() + "/src/config/nuvro.json");
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str()).as_object();
}

TEST(ShellConfigJson, TheAuthoredConfigurationIsTheProgramsOwn) {
  auto read = shell_config_from_json(json::serialize(authored_configuration()), "1.2.3-beta.1");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->config.version, "1.2.3-beta.1") << "the version is the build's";
  // The part after the dash is split at its dot into "beta" and "1"; the last, empty list is the
  // build metadata, which this version lacks.
  EXPECT_EQ(read->package.version, (SemanticVersion{1, 2, 3, {"beta", "1"}, {}}));
  EXPECT_EQ(read->config.windows.at(0).url.text, web_application_address) << "the start page forwards there";
  // std::get below throws on any other alternative, so the test has to stop here first.
  ASSERT_TRUE(std::holds_alternative<InstallerInstall>(read->config.webviewInstallMode));
  EXPECT_EQ(std::get<InstallerInstall>(read->config.webviewInstallMode).installer, "download-bootstrapper");
}

TEST(ShellConfigJson, ABadConfigurationIsRefusedNamingWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(json::object&)> change;
    std::string error;
  };
  // An error names its place from the outside in, one prefix per level: the field `windows`, then
  // window 0, counted from zero, then `width`. The https rule is the exception and quotes the
  // address instead.
  const std::vector<Case> cases = {
      {"an unknown key", [](json::object& c) { c["colour"] = "blue"; }, "unknown field `colour`"},
      {"a missing key", [](json::object& c) { c.erase("identifier"); }, "missing field `identifier`"},
      {"a value of the wrong kind", [](json::object& c) { c["name"] = 7; },
       "field `name`: invalid type: expected a string"},
      {"a bad window entry", [](json::object& c) { c["windows"].as_array()[0].as_object()["width"] = "wide"; },
       "field `windows`: window 0: field `width`: invalid type: expected a number"},
      {"no window", [](json::object& c) { c["windows"] = json::array{}; },
       "field `windows`: the program needs a window"},
      {"a start address that is not https",
       [](json::object& c) { c["windows"].as_array()[0].as_object()["url"] = "http://app.nuvro.com/"; },
       "the start address http://app.nuvro.com/ is not an absolute https address"},
      {"an unknown security key", [](json::object& c) { c["security"].as_object()["strict"] = true; },
       "field `security`: unknown field `strict`"},
      {"an unknown install mode",
       [](json::object& c) {
         // Replaces the whole value, so no key of the authored install mode remains beside the
         // unknown type.
         c["webviewInstallMode"] = json::object{{"type", "embed"}};
       },
       "field `webviewInstallMode`: field `type`: unknown variant: expected \"installer\" or \"fixedRuntime\""},
      {"package information without its name", [](json::object& c) { c["package"].as_object().erase("packageName"); },
       "field `package`: missing field `packageName`"},
  };
  for (const Case& c : cases) {
    json::object configuration = authored_configuration();
    c.change(configuration);
    auto read = shell_config_from_json(json::serialize(configuration), "1.0.0");
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
  // Only the nine characters of the prefix are compared, because the rest is not pinned by this
  // test.
  EXPECT_EQ(shell_config_from_json("{", "1.0.0").error().substr(0, 9), "not JSON:");
  // The version is checked too: the configuration here is valid, and "1.0" alone, with its patch
  // number missing, makes the call fail.
  EXPECT_EQ(shell_config_from_json(json::serialize(authored_configuration()), "1.0").error(),
            "invalid version 1.0: unexpected end of input while parsing patch version number");
}

}  // namespace
}  // namespace nuvro
