/*
 * Drives the window lifecycle with fake windows and web views and checks what it releases, reports
 * and announces. A run begins with two callbacks, one for run events and one for stopping the
 * loop, and then windows are created, asked to close and destroyed. Page events travel through the
 * shell's PageEvents to a recording web view, whose scripts are read back as event names.
 * Destroying the last window requests the exit and stops the loop once; the final exit is reported
 * separately.
 */
#include "shell/window_lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/event_names.hpp"
#include "bridge/page_events.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

// A platform window that says when it is released.
struct FakeWindow final : PlatformWindow {
  explicit FakeWindow(std::vector<std::string>& released, std::string label)
      : released_(released), label_(std::move(label)) {}
  // Destruction is the observable sign that the lifecycle gave up its reference, so a test must
  // not keep its own pointer to the window.
  ~FakeWindow() override { released_.push_back(label_); }
  std::vector<std::string>& released_;
  std::string label_;
};

// A run of the lifecycle against a shell whose web view "main" listens to every event.
struct LifecycleRun {
  std::vector<std::string> released;  // outlives the lifecycle, whose windows report into it
  std::unique_ptr<testing::TestShell> shell = testing::make_test_shell();
  std::shared_ptr<testing::RecordingWebView> observer = shell->main;
  PageEvents& events = shell->manager->page_events;
  // Declared after the shell, whose PageEvents it uses, so it is destroyed first.
  WindowLifecycle lifecycle{events};
  std::vector<std::string> reported;
  int stops = 0;

  LifecycleRun() {
    for (std::string_view event : {event_names::window_created, event_names::webview_created,
                                   event_names::close_requested, event_names::destroyed})
      events.listeners().listen("main", event, ListenerTarget{ListenerTarget::Kind::any, {}});
    lifecycle.begin(
        [this](const RunEvent& event) {
          // Indexed by the numeric value of the event kind, so the order must match the
          // enumeration.
          static const char* names[] = {"ready", "exit_requested", "exit"};
          reported.emplace_back(names[static_cast<int>(event.kind)]);
        },
        [this] { ++stops; });
  }
  // The events delivered to the listening page so far, by name, in order.
  std::vector<std::string> delivered() const {
    std::vector<std::string> names;
    for (const std::string& script : observer->scripts) {
      // The searched text is 8 characters long, so adding 8 lands on the first letter of the name,
      // which runs to the next quote. This relies on each recorded script being an event delivery.
      const auto start = script.find("event: '") + 8;
      names.push_back(script.substr(start, script.find('\'', start) - start));
    }
    return names;
  }
  std::shared_ptr<FakeWindow> window(const std::string& label) { return std::make_shared<FakeWindow>(released, label); }
};

TEST(WindowLifecycle, CreationEndAndTheLastWindowEndingTheRun) {
  LifecycleRun run;
  run.lifecycle.report_ready();
  run.lifecycle.window_created("first", run.window("first"));
  run.lifecycle.window_created("second", run.window("second"));
  run.lifecycle.web_view_created(std::make_shared<testing::RecordingWebView>("first"));
  EXPECT_NE(run.events.web_view("first"), nullptr);
  EXPECT_NE(run.lifecycle.find<FakeWindow>("second"), nullptr);

  // "first" has both a window and a web view, so one call must drop both, while "second" keeps the
  // run going.
  run.lifecycle.window_destroyed("first");
  EXPECT_EQ(run.events.web_view("first"), nullptr) << "its web view is forgotten";
  EXPECT_EQ(run.released, std::vector<std::string>{"first"});
  EXPECT_EQ(run.stops, 0) << "a window is left";
  run.lifecycle.window_destroyed("first");  // reported twice: nothing more happens
  run.lifecycle.window_destroyed("second");
  EXPECT_EQ(run.stops, 1);
  EXPECT_EQ(run.reported, (std::vector<std::string>{"ready", "exit_requested"}));
  // Three calls to window_destroyed were made but two events are expected, because the repeated
  // one for "first" announces nothing.
  EXPECT_EQ(run.delivered(),
            (std::vector<std::string>{"bexil://window-created", "bexil://window-created", "bexil://webview-created",
                                      "bexil://destroyed", "bexil://destroyed"}));

  run.lifecycle.end_run();  // a quit message after the last window: the run ends once
  EXPECT_EQ(run.stops, 1);
  run.lifecycle.report_exit();
  EXPECT_EQ(run.reported.back(), "exit");
}

TEST(WindowLifecycle, CloseRequestsAreRaisedAndAWindowListenerKeepsTheWindowOpen) {
  LifecycleRun run;
  run.lifecycle.window_created("main", run.window("main"));
  EXPECT_TRUE(run.lifecycle.may_close("main")) << "a listener of any target does not keep it open";
  // This listener names the window as its target, which is what turns the answer to false; the one
  // registered in the constructor listens to any target.
  run.events.listeners().listen("main", event_names::close_requested,
                                      ListenerTarget{ListenerTarget::Kind::window, "main"});
  EXPECT_FALSE(run.lifecycle.may_close("main"));
  EXPECT_TRUE(run.lifecycle.may_close("other")) << "it keeps only its own window";
  const auto delivered = run.delivered();
  // Three calls to may_close give three scripts. The page has two listeners for the event by then,
  // yet receives one script per request, and "other" counts although no such window was created.
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "bexil://close-requested"), 3)
      << "every request is raised, whatever the answer";
}

TEST(WindowLifecycle, ReleasingTheWindowsForgetsTheirWebViewsWithoutEndingTheRunAgain) {
  LifecycleRun run;
  run.lifecycle.window_created("main", run.window("main"));
  run.lifecycle.web_view_created(std::make_shared<testing::RecordingWebView>("main"));
  // Unlike destroying the last window one by one, this empties the lifecycle without requesting an
  // exit or calling the stop callback.
  run.lifecycle.release_windows();
  EXPECT_EQ(run.released, std::vector<std::string>{"main"});
  EXPECT_EQ(run.events.web_view("main"), nullptr);
  EXPECT_TRUE(run.lifecycle.empty());
  EXPECT_TRUE(run.reported.empty()) << "Exit comes from the loop, not from the release";
  EXPECT_EQ(run.stops, 0);
}

}  // namespace
}  // namespace nuvro
