#include "bridge/page_events.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

TEST(Events, ScopesAndDeliveryScript) {
  using Kind = ListenerTarget::Kind;
  const ListenerTarget any{Kind::any, ""}, app{Kind::app, ""}, window{Kind::window, "main"},
      webview{Kind::webview, "main"}, other{Kind::window, "other"};
  struct Case {
    EventScope scope;
    std::vector<bool> receives;  // any, app, window, webview, other
  };
  const std::vector<Case> cases = {
      {EventScope::to_everyone(), {true, true, true, true, true}},
      {EventScope::to_window("main"), {true, false, true, false, false}},
      {EventScope::to_label("main"), {true, false, true, true, false}},
      {EventScope::to_target(app), {true, true, false, false, false}},
      {EventScope::to_target({Kind::any_label, "main"}), {true, false, true, true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> got;
    for (const auto& target : {any, app, window, webview, other}) got.push_back(listener_receives(target, c.scope));
    EXPECT_EQ(got, c.receives);
  }
  EXPECT_EQ(event_delivery_script("bexil://resize", "{\"width\":1280,\"height\":820}", {3, 4}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'bexil://resize', payload: {\"width\":1280,\"height\":820}}, [3,4]) })()");
  EXPECT_TRUE(check_event_name("bexil://close-requested"));
  EXPECT_FALSE(check_event_name("a b"));
  EXPECT_FALSE(check_event_name("a.b"));

  EventListeners listeners;
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", any), 0u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "an Any listener does not keep the window open";
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", window), 1u);
  EXPECT_TRUE(listeners.keeps_window_open("main"));
  listeners.unlisten("main", "bexil://close-requested", 1);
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
