#include "engine/top_navigations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace nuvro {
namespace {

using Kind = TopNavigations::Decision::Kind;

// What the runtime tells of top-level navigations, one thing at a time.
struct Started {
  TopNavigations::Id id;
  std::string address;
  bool redirected = false;
};
struct Completed {
  TopNavigations::Id id;
  NavigationEnd end;
};
struct Download {};
struct WaitOver {
  TopNavigations::Id id;
};
using Happening = std::variant<Started, Completed, Download, WaitOver>;

const NavigationEnd succeeded{true, std::nullopt, false};
const NavigationEnd refused{false, NetworkFailure::connection_refused, false};
const NavigationEnd aborted{false, NetworkFailure::unreachable, true};  // as a download ends one
const NavigationEnd cancelled{false, std::nullopt, false};

// Plays the happenings and says what the offline page was asked for, in order, with what each
// completion decided.
std::vector<std::string> play(const std::vector<Happening>& happenings) {
  TopNavigations navigations;
  std::vector<std::string> said;
  const auto say = [&](const std::optional<FailedNavigation>& failed) {
    if (failed) said.push_back("offline " + failed->address + " " + std::string(failure_code(failed->failure)));
  };
  for (const Happening& happening : happenings) {
    if (const auto* started = std::get_if<Started>(&happening)) {
      navigations.started(started->id, started->address, started->redirected);
    } else if (const auto* completed = std::get_if<Completed>(&happening)) {
      const auto decision = navigations.completed(completed->id, completed->end);
      if (decision.kind == Kind::wait) said.emplace_back("wait");
      say(decision.failed);
    } else if (std::holds_alternative<Download>(happening)) {
      navigations.download_started();
    } else {
      say(navigations.waited(std::get<WaitOver>(happening).id));
    }
  }
  return said;
}

TEST(TopNavigations, OnlyAFailureThatIsPlainlyTheNetworksShowsTheOfflinePage) {
  const struct {
    const char* name;
    std::vector<Happening> happenings;
    std::vector<std::string> said;
  } cases[] = {
      {"refused: at once", {Started{1, "https://a/"}, Completed{1, refused}}, {"offline https://a/ connection-refused"}},
      {"succeeded", {Started{1, "https://a/"}, Completed{1, succeeded}, WaitOver{1}}, {}},
      {"cancelled by the user or the page", {Started{1, "https://a/"}, Completed{1, cancelled}}, {}},
      // The runtime ends a navigation that becomes a download as aborted, and then starts the
      // download: the page stays where it was.
      {"a download", {Started{1, "https://a/file"}, Completed{1, aborted}, Download{}, WaitOver{1}}, {"wait"}},
      {"aborted, and nothing explains it",
       {Started{1, "https://a/"}, Completed{1, aborted}, WaitOver{1}},
       {"wait", "offline https://a/ unreachable"}},
      // The runtime's own retry completes the same navigation again, successfully.
      {"completed twice, the second time well",
       {Started{1, "https://a/"}, Completed{1, aborted}, Completed{1, succeeded}, WaitOver{1}},
       {"wait"}},
      // Aborted because another navigation replaced it.
      {"replaced by another",
       {Started{1, "https://a/"}, Completed{1, aborted}, Started{2, "https://b/"}, WaitOver{1}, Completed{2, succeeded}},
       {"wait"}},
      {"a redirect keeps the address asked for",
       {Started{1, "https://a/"}, Started{1, "https://login.example/", true}, Completed{1, refused}},
       {"offline https://a/ connection-refused"}},
      {"a second start of the same navigation keeps its address",
       {Started{1, "https://a/"}, Started{1, "https://a/again"}, Completed{1, refused}},
       {"offline https://a/ connection-refused"}},
      {"a redirect whose start was not seen",
       {Started{7, "https://b/", true}, Completed{7, refused}},
       {"offline https://b/ connection-refused"}},
      {"an end of a navigation never started", {Completed{9, refused}, WaitOver{9}}, {}},
      {"the wait of another navigation", {Started{1, "https://a/"}, Completed{1, aborted}, WaitOver{2}}, {"wait"}},
      {"told once, even when the end is said twice",
       {Started{1, "https://a/"}, Completed{1, refused}, Completed{1, refused}},
       {"offline https://a/ connection-refused"}},
  };
  for (const auto& [name, happenings, said] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(play(happenings), said);
  }
}

TEST(TopNavigations, NavigationsNeverSaidToEndAreForgottenOldestFirst) {
  TopNavigations navigations;
  for (TopNavigations::Id id = 1; id <= TopNavigations::most_under_way + 1; ++id)
    navigations.started(id, "https://a/" + std::to_string(id), false);
  EXPECT_EQ(navigations.completed(1, refused).kind, Kind::nothing) << "the oldest went";
  const auto last = navigations.completed(TopNavigations::most_under_way + 1, refused);
  ASSERT_TRUE(last.failed);
  EXPECT_EQ(last.failed->address, "https://a/" + std::to_string(TopNavigations::most_under_way + 1));
}

}  // namespace
}  // namespace nuvro
