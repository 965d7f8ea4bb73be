/*
 * Checks how CommandGroupRegistry sets up, replaces and looks up command groups, and the texts of
 * the ShellError values it and the startup code can report. Adding a group runs its setup with the
 * part of the settings stored under its name, and registers it if that succeeds. The CountingGroup
 * below records what setup was given and how often it ran, so the tests keep a shared pointer to a
 * group when they need to look at it after handing it over.
 */
#include "bridge/command_group_registry.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace nuvro {
namespace {

// Counts the call and keeps the config before it reports a failure, so both can be read after a
// failed setup too. Without a failure text, setup succeeds.
class CountingGroup final : public CommandGroup {
 public:
  CountingGroup(std::string name, std::optional<std::string> failure = std::nullopt)
      : name_(std::move(name)), failure_(std::move(failure)) {}
  std::string_view name() const override { return name_; }
  int setups = 0;
  boost::json::value seen_config;

 protected:
  Status<> setup(const boost::json::value& config) override {
    ++setups;
    seen_config = config;
    if (failure_) return Failure{*failure_};
    return Done{};
  }

 private:
  std::string name_;
  std::optional<std::string> failure_;
};

TEST(CommandGroupRegistry, InitializesWithTheGroupsSettingOrNull) {
  CommandGroupRegistry registry;
  const auto settings = boost::json::parse(R"({"path": {"x": 1}})").as_object();
  auto path = std::make_shared<CountingGroup>("path");
  auto event = std::make_shared<CountingGroup>("event");
  ASSERT_TRUE(registry.add(path, settings));
  ASSERT_TRUE(registry.add(event, settings));
  EXPECT_EQ(path->seen_config, boost::json::parse(R"({"x": 1})"));
  // The settings have no "event" key, so that group's setup gets a JSON null and still succeeds.
  EXPECT_TRUE(event->seen_config.is_null());
}

TEST(CommandGroupRegistry, SameNameReplacesAndMovesToTheEnd) {
  CommandGroupRegistry registry;
  const boost::json::object none;
  ASSERT_TRUE(registry.add(std::make_shared<CountingGroup>("a"), none));
  ASSERT_TRUE(registry.add(std::make_shared<CountingGroup>("b"), none));
  auto second_a = std::make_shared<CountingGroup>("a");
  ASSERT_TRUE(registry.add(second_a, none));
  // The second "a" takes the place of the first but not its position: a, b becomes b, a.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"b", "a"}));
  // Comparing addresses proves that the new object is found, since both groups share the name.
  EXPECT_TRUE(registry.with_group("a", [&](CommandGroup* g) { return g == second_a.get(); }));
  // For an unknown name the function is still called, with a null pointer, so callbacks must check
  // for it.
  EXPECT_TRUE(registry.with_group("missing", [](CommandGroup* g) { return g == nullptr; }));
}

TEST(CommandGroupRegistry, ReinitializingDoesNotRunSetupAgain) {
  CommandGroupRegistry registry;
  auto group = std::make_shared<CountingGroup>("a");
  ASSERT_TRUE(registry.add(group, {}));
  ASSERT_TRUE(registry.reinitialize_all({}));
  ASSERT_TRUE(registry.reinitialize_all({}));
  // The one setup is the one add ran; neither later pass adds to the count.
  EXPECT_EQ(group->setups, 1);
}

TEST(CommandGroupRegistry, FailedInitializationNamesTheGroupAndRegistersNothing) {
  CommandGroupRegistry registry;
  auto added = registry.add(std::make_shared<CountingGroup>("tray", "no tray here"), {});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), ShellError::Kind::group_initialization);
  EXPECT_EQ(added.error().description(), "failed to initialize plugin `tray`: no tray here");
  // The group's name is in the error text but not in the registry, so a failed group cannot be
  // looked up afterwards.
  EXPECT_TRUE(registry.names().empty());
}

TEST(ShellErrorTexts, KindsAndDescriptions) {
  EXPECT_EQ(ShellError::runtime("boom").description(), "runtime error: boom");
  EXPECT_EQ(ShellError::group_initialization("path", "bad").description(), "failed to initialize plugin `path`: bad");
  EXPECT_EQ(ShellError::setup("hook").description(), "error encountered during setup hook: hook");
  EXPECT_EQ(ShellError::setup("hook").kind(), ShellError::Kind::setup);
}

}  // namespace
}  // namespace nuvro
