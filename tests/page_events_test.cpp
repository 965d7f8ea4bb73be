#include "bridge/page_events.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace nuvro {
namespace {

TEST(Events, EachScopeReachesItsListeners) {
  using Kind = ListenerTarget::Kind;
  const ListenerTarget any{Kind::any, ""}, app{Kind::app, ""}, window{Kind::window, "main"},
      webview{Kind::webview, "main"}, other{Kind::window, "other"};
  struct Case {
    const char* name;
    EventScope scope;
    std::vector<bool> receives;  // any, app, window, webview, other
  };
  const std::vector<Case> cases = {
      {"everyone", EventScope::to_everyone(), {true, true, true, true, true}},
      {"a window", EventScope::to_window("main"), {true, false, true, false, false}},
      {"a label", EventScope::to_label("main"), {true, false, true, true, false}},
      {"the app", EventScope::to_target(app), {true, true, false, false, false}},
      {"any of a label", EventScope::to_target({Kind::any_label, "main"}), {true, false, true, true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> got;
    for (const auto& target : {any, app, window, webview, other}) got.push_back(listener_receives(target, c.scope));
    EXPECT_EQ(got, c.receives) << c.name;
  }
}

// The script hands the page's listeners function the event, its payload as the JSON it is, and
// the ids of the listeners it is for; and does nothing in a page without the function. (The
// Chromium suite's test_resize_reaches_a_window_listener runs it in a page.)
TEST(Events, TheDeliveryScriptHandsTheListenersFunctionTheEventItsPayloadAndItsListeners) {
  const std::string script = event_delivery_script("bexil://resize", R"({"width":1280,"height":820})", {3, 4});
  const std::regex shape(
      R"(^\(function\s*\(\)\s*\{\s*const fn = window\['__internal_unstable_listeners_function_id__'\];\s*fn &&\s*)"
      R"(fn\(\{\s*event:\s*'bexil://resize',\s*payload:\s*\{"width":1280,"height":820\}\s*\},\s*\[3,4\]\s*\)\s*;?\s*\}\)\(\);?$)");
  EXPECT_TRUE(std::regex_match(script, shape)) << script;
  EXPECT_NE(event_delivery_script("e", "null", {}).find("[]"), std::string::npos) << "no listeners is an empty list";
}

TEST(Events, NamesAreLettersDigitsAndFourMarks) {
  for (const char* name : {"bexil://close-requested", "a_b", "A9"}) EXPECT_TRUE(check_event_name(name)) << name;
  for (const char* name : {"a b", "a.b", "a'b", "a\\b", "é", "a\nb"}) {
    const auto checked = check_event_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names: ") + name);
  }
}

TEST(Events, OnlyAWindowsOwnCloseListenerKeepsItOpen) {
  const ListenerTarget any{ListenerTarget::Kind::any, ""}, window{ListenerTarget::Kind::window, "main"},
      other{ListenerTarget::Kind::window, "other"};
  EventListeners listeners;
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", any), 0u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "an Any listener does not keep the window open";
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", other), 1u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "nor one for another window";
  EXPECT_EQ(listeners.listen("main", "bexil://resize", window), 2u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "nor one for another event";
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", {ListenerTarget::Kind::webview, "main"}), 3u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "nor one for the web view of that name";
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", window), 4u);
  EXPECT_TRUE(listeners.keeps_window_open("main"));
  listeners.unlisten("main", "bexil://close-requested", 4);
  EXPECT_FALSE(listeners.keeps_window_open("main"));
}

TEST(Events, ListenersGoWithTheDocumentThatRegisteredThem) {
  const ListenerTarget any{ListenerTarget::Kind::any, ""};
  const ListenerTarget window{ListenerTarget::Kind::window, "main"};
  EventListeners listeners;
  const std::uint32_t of_web_view = listeners.listen("main", "bexil://resize", any);
  // A page that registers a thousand listeners and is reloaded twenty times: each emit reaches
  // the listeners of the document that is there, and no more.
  for (int reload = 0; reload < 20; ++reload) {
    auto document = std::make_shared<int>(reload);
    for (int i = 0; i < 1000; ++i) listeners.listen("main", "bexil://resize", any, document);
    ASSERT_EQ(listeners.receivers("bexil://resize", EventScope::to_everyone())["main"].size(), 1001u);
  }
  EXPECT_EQ(listeners.receivers("bexil://resize", EventScope::to_everyone())["main"],
            std::vector<std::uint32_t>{of_web_view});
  // A close listener of a document that is gone keeps no window open.
  {
    auto document = std::make_shared<int>(0);
    listeners.listen("main", "bexil://close-requested", window, document);
    EXPECT_TRUE(listeners.keeps_window_open("main"));
  }
  EXPECT_FALSE(listeners.keeps_window_open("main"));
}

}  // namespace
}  // namespace nuvro
