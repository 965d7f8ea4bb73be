/*
 * Checks how messages reach a page's callback: as a script that carries the data itself, or, from
 * a size limit on, as a script that fetches data set aside in the web view's ChannelDataStore. The
 * first tests pin the script text and the limits, using a RecordingWebView that keeps the scripts
 * in order. The later ones cover the store's capacity and the message indexes an OrderedChannel
 * adds. The expected scripts are compared literally, so a change to their wording has to be made
 * here as well.
 */
#include "bridge/channels.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/channel_data.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

TEST(CallbackScript, LongObjectsGoThroughJsonParse) {
  EXPECT_EQ(callback_script(7, "42"), "window.__BEXIL_INTERNALS__.runCallback(7, 42)");
  // The frame {"d":"..."} takes 8 characters, so 10232 x make exactly 10240, the longest object
  // still written inline.
  const std::string at_limit = "{\"d\":\"" + std::string(10240 - 8, 'x') + "\"}";
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(callback_script(1, at_limit), "window.__BEXIL_INTERNALS__.runCallback(1, " + at_limit + ")");
  // The frame plus a quote and two backslashes takes 11 characters: 10230 + 11 = 10241, one past
  // the limit.
  const std::string over = "{\"d\":\"" + std::string(10241 - 11, 'x') + "'\\\\\"}";
  ASSERT_EQ(over.size(), 10241u);
  const std::string script = callback_script(1, over);
  EXPECT_TRUE(script.starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('{\"d\":\"xx"));
  // Inside the single-quoted literal the quote gains a backslash and the two backslashes become
  // four, so JSON.parse sees the original text again.
  EXPECT_TRUE(script.ends_with("x\\'\\\\\\\\\"}'))")) << script.substr(script.size() - 20);
  // At 20002 characters this is well past the limit, yet a plain JSON string stays inline.
  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(callback_script(1, long_string), "window.__BEXIL_INTERNALS__.runCallback(1, " + long_string + ")");
  // JSON's own whitespace and its unescaped separators must not end the single-quoted string.
  const std::string pretty = "{\r\n  \"d\": \"\xe2\x80\xa8\xe2\x80\xa9" + std::string(10240, 'x') + "\"\n}";
  const std::string escaped = callback_script(1, pretty);
  EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(escaped.find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_TRUE(
      escaped.starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('{\\r\\n  \"d\": \"\\u2028\\u2029xx"))
      << escaped.substr(0, 80);
  EXPECT_TRUE(escaped.ends_with("x\"\\n}'))"));
}

TEST(Channels, DirectBelowTheLimitsStoredAtThem) {
  auto web_view = std::make_shared<testing::RecordingWebView>("main");
  const std::string origin = "https://app.nuvro.com";
  // JSON goes directly up to 8191 bytes and is stored from 8192; raw bytes go directly up to 1023
  // and are stored from 1024. Storing gives out the ids 0 and 1 here, which the fetching scripts
  // name in their header.
  EXPECT_TRUE(send_on_channel(*web_view, origin, 5, JsonText{std::string(8191, '1')}));
  EXPECT_TRUE(send_on_channel(*web_view, origin, 5, JsonText{std::string(8192, '1')}));
  EXPECT_TRUE(send_on_channel(*web_view, origin, 5, std::vector<std::uint8_t>(1023, 1)));
  EXPECT_TRUE(send_on_channel(*web_view, origin, 5, std::vector<std::uint8_t>(1024, 1), 3));
  ASSERT_EQ(web_view->scripts.size(), 4u);
  EXPECT_TRUE(web_view->scripts[0].starts_with("window.__BEXIL_INTERNALS__.runCallback(5, 111"));
  EXPECT_EQ(
      web_view->scripts[1],
      "window.__BEXIL_INTERNALS__.invoke('plugin:__BEXIL_CHANNEL__|fetch', null, { headers: { 'Bexil-Channel-Id': "
      "'0' } }).then((response) => window.__BEXIL_INTERNALS__.runCallback(5, response)).catch(console.error)");
  EXPECT_TRUE(web_view->scripts[2].starts_with("window.__BEXIL_INTERNALS__.runCallback(5, new Uint8Array([1,1,"));
  // With an index given (the 3 above), the fetched response is wrapped together with it; without
  // one, the callback gets the bare response.
  EXPECT_TRUE(web_view->scripts[3].ends_with("runCallback(5, { message: response, index: 3 })).catch(console.error)"));
  EXPECT_NE(web_view->scripts[3].find("'Bexil-Channel-Id': '1'"), std::string::npos);
  ChannelDataStore& queue = web_view->channel_data;
  // A take from another origin fails and leaves the entry in place; the right origin then gets it,
  // once.
  EXPECT_FALSE(queue.take("https://other.nuvro.com", 0));
  EXPECT_TRUE(queue.take(origin, 0));
  EXPECT_FALSE(queue.take(origin, 0));

  // What the web view could not fetch back is not set aside: the sender learns it failed.
  web_view->scripts.clear();
  // 10000 bytes equal the limit and pass; 10001 are refused, and no second script is run that
  // would ask for data that was not stored.
  web_view->response_limit = 10000;
  EXPECT_TRUE(send_on_channel(*web_view, origin, 5, JsonText{std::string(10000, '1')}));
  auto refused = send_on_channel(*web_view, origin, 5, std::vector<std::uint8_t>(10001, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "answer of 10001 bytes is too large for the web view (at most 10000 bytes)");
  EXPECT_EQ(web_view->scripts.size(), 1u);
}

// The store holds at most its capacity; what a gone document had set aside makes room again.
TEST(ChannelDataStore, HoldsAtMostItsCapacityAndLetsGoWithTheDocument) {
  // Each request for 16 bytes is filled with the next counter value, which keeps the test
  // repeatable.
  std::uint8_t next = 0;
  ChannelDataStore store([&](std::span<std::uint8_t, 16> bytes) { std::fill(bytes.begin(), bytes.end(), ++next); },
                         100);
  const std::string sixty(60, 'x');
  ASSERT_TRUE(store.put(1, "https://app.nuvro.com", JsonText{sixty}));
  // 60 + 60 = 120 is more than 100, so the second entry is refused whole and the first stays.
  const auto refused = store.put(2, "https://app.nuvro.com", JsonText{sixty});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "answer of 60 bytes does not fit the web view's pending channel data (at most 100 bytes wait to be "
            "fetched)");
  EXPECT_EQ(store.bytes(), 60u);
  // Dropping a document returns the number of bytes freed: 0 for document 2, whose only entry was
  // refused.
  EXPECT_EQ(store.drop_document(2), 0u);
  EXPECT_EQ(store.drop_document(1), 60u);
  EXPECT_EQ(store.bytes(), 0u);
  EXPECT_TRUE(store.put(2, "https://app.nuvro.com", JsonText{sixty}));
}

TEST(Channels, OrderedChannelIndexesAndEnd) {
  auto web_view = std::make_shared<testing::RecordingWebView>("main");
  {
    // The inner scope matters: the end message is sent when the channel is destroyed, and it takes
    // the next index, 2 after the messages 0 and 1.
    OrderedChannel channel(web_view, "https://app.nuvro.com", 9);
    EXPECT_TRUE(channel.send(JsonText{"{\"a\":1}"}));
    EXPECT_TRUE(channel.send(std::vector<std::uint8_t>{1}));
  }
  EXPECT_EQ(web_view->scripts,
            (std::vector<std::string>{
                "window.__BEXIL_INTERNALS__.runCallback(9, { message: {\"a\":1}, index: 0 })",
                "window.__BEXIL_INTERNALS__.runCallback(9, { message: new Uint8Array([1]).buffer, index: 1 })",
                "window.__BEXIL_INTERNALS__.runCallback(9, { end: true, index: 2 })"}));
  EXPECT_EQ(*parse_channel_argument("__CHANNEL__:42"), 42u);
  EXPECT_EQ(parse_channel_argument("CHANNEL:42").error(), "invalid channel string");
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:x").error(), "invalid channel ID");
  // 4294967296 is 2^32, one more than 32 bits hold; it is refused instead of wrapping round to 0.
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:4294967296").error(), "invalid channel ID");
}

}  // namespace
}  // namespace nuvro
