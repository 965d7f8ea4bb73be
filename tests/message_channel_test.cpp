/*
 * Sends page messages through the bridge and reads the scripts that a recording web view was told
 * to run. A message is JSON text with the address of its document and, where known, its origin; it
 * is parsed, judged by that origin, and answered by a script naming one of the two callback ids it
 * carried. The first test stops at the parser, the next two cover errors and which document gets
 * the answer, and the last covers how a result's size and kind decide its way back. Scripts pile
 * up in the web view in order, so the tests count them or clear them between calls.
 */
#include "bridge/message_channel.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "bridge/command_group_registry.hpp"
#include "bridge/routing.hpp"
#include "support/answer_group.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

// A page message from a document whose origin is that of its address.
PageMessage page(std::string text, std::string url) { return PageMessage{std::move(text), std::move(url), std::nullopt}; }

TEST(MessageChannel, ParseErrorsNameTheMemberAndPosition) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"{}", "missing field `cmd` at line 1 column 2"},
      {"{\n \"cmd\": \"x\"\n}", "missing field `callback` at line 3 column 1"},
      {R"({"cmd":"x","callback":-1,"error":1,"payload":null,"__BEXIL_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"x","callback":1,"error":"1","payload":null,"__BEXIL_INVOKE_KEY__":"k"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"cmd":"x","callback":1,"error":1,"__BEXIL_INVOKE_KEY__":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":1,"payload":1,"options":{"headers":{"a b":"c"}},"__BEXIL_INVOKE_KEY__":"k"})",
       "invalid header `a b` `c`"},
      {R"({"cmd":"x","callback":1,"error":1,"payload":1,"options":null})", "missing field `__BEXIL_INVOKE_KEY__`"},
      {"{\"cmd\": ", "incomplete JSON"},
  };
  for (const Case& c : cases) {
    auto message = parse_channel_message(c.text);
    ASSERT_FALSE(message) << c.text;
    // Only a part of the error is compared, so the rows need not spell out a position.
    EXPECT_NE(message.error().find(c.error), std::string::npos) << c.text << " -> " << message.error();
  }
  // Header values a header map cannot hold are not valid headers; numbers no double holds are refused.
  const std::string long_value(70000, 'v');
  auto oversized =
      parse_channel_message(R"({"cmd":"x","callback":1,"error":2,"payload":1,"options":{"headers":{"X-A":")" +
                                long_value + R"("}},"__BEXIL_INVOKE_KEY__":"k"})");
  ASSERT_FALSE(oversized);
  // The message quotes the header's value, which is 70000 characters long, so only its start is
  // compared and only 40 characters are printed.
  EXPECT_TRUE(oversized.error().starts_with("invalid header `X-A` `vvv")) << oversized.error().substr(0, 40);
  auto infinite = parse_channel_message(
      R"({"cmd":"x","callback":1,"error":2,"payload":[1e99999],"__BEXIL_INVOKE_KEY__":"k"})");
  ASSERT_FALSE(infinite);
  // Column 81 is the closing brace at the end of the text, not the number, which starts at column
  // 46: the range is reported once the whole message has been read.
  EXPECT_EQ(infinite.error(), "number out of range at line 1 column 81");

  // A complete message is accepted with a member nobody asked for ("extra"), and its headers are
  // found whatever the case of their names.
  auto good = parse_channel_message(
      R"({"cmd":"x","callback":1,"error":2,"payload":[1],"options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"__BEXIL_INVOKE_KEY__":"k","extra":1})");
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->custom_protocol_blocked);
  EXPECT_EQ(good->call.headers["x-a"], "b");
}

TEST(MessageChannel, AnswersBecomeScripts) {
  auto shell = testing::make_test_shell();
  auto web_view = shell->main;
  handle_page_message(shell->router(), web_view, page("{}", "https://app.nuvro.com/"));
  handle_page_message(
      shell->router(), web_view,
      page(
          R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":{},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})",
          "https://app.nuvro.com/"));
  handle_page_message(shell->router(), web_view, page("{}", "not an address"));
  // Three messages give two scripts: the one whose document address does not parse gets no answer
  // at all.
  ASSERT_EQ(web_view->scripts.size(), 2u);
  // Text that does not parse yields no callback id to answer to, so the error goes to the page's
  // console.
  EXPECT_TRUE(web_view->scripts[0].starts_with("console.error(\"JSON error: missing field `cmd` at line 1 column 2"));
  // The id 2 is the message's "error" member; a refused command rejects the call there instead of
  // using "callback".
  EXPECT_EQ(web_view->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command plugin:window|title not allowed by ACL\")");
}

// The answer runs in the document that sent the message (a frame), never in the web view's top
// document; a sandboxed document is judged by its opaque origin, not by its address.
TEST(MessageChannel, AnswersGoToTheSendingDocumentJudgedByItsOrigin) {
  auto shell = testing::make_test_shell();
  auto top = shell->main;
  // It has the same label as the top web view but is a separate object, so an answer looked up by
  // label instead of sent to the given view would land in the wrong list.
  auto frame = std::make_shared<testing::RecordingWebView>("main");
  const std::string call =
      R"({"cmd":"internal_toggle_maximize","callback":1,"error":2,"payload":{},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  handle_page_message(shell->router(), frame, {"{", "http://bexil.localhost/", std::nullopt});
  handle_page_message(shell->router(), frame, {call, "http://bexil.localhost/", std::nullopt});
  handle_page_message(shell->router(), frame, {call, "http://bexil.localhost/", "null"});
  EXPECT_TRUE(top->scripts.empty());
  ASSERT_EQ(frame->scripts.size(), 3u);
  EXPECT_TRUE(frame->scripts[0].starts_with("console.error(\"JSON error:"));
  // "not found" shows that the call passed the access check and failed only because no such
  // command exists, while "not allowed by ACL" shows it was stopped before. The tests below use
  // this difference to tell whether the document was judged local.
  EXPECT_EQ(frame->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not found\")");
  EXPECT_EQ(frame->scripts[2],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not allowed by ACL\")");

  // An about:srcdoc frame has its creator's origin, and is judged as that.
  frame->scripts.clear();
  handle_page_message(shell->router(), frame, {call, "about:srcdoc", "http://bexil.localhost"});
  // With no origin given, about:srcdoc has only its address to be judged by, and that is not the
  // local one.
  handle_page_message(shell->router(), frame, {call, "about:srcdoc", std::nullopt});
  ASSERT_EQ(frame->scripts.size(), 2u);
  EXPECT_EQ(frame->scripts[0],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not found\")");
  EXPECT_EQ(frame->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not allowed by ACL\")");

  // A blob: document of the local origin is judged as that origin, as the custom scheme judges it
  // by its requests' Origin header; sandboxed, it stays of the origin null.
  frame->scripts.clear();
  const std::string blob = "blob:http://bexil.localhost/2f1c6e1a-7d8e-4d7b-9a44-0d2a0e5b4e11";
  handle_page_message(shell->router(), frame, {call, blob, "http://bexil.localhost"});
  handle_page_message(shell->router(), frame, {call, blob, "null"});
  ASSERT_EQ(frame->scripts.size(), 2u);
  EXPECT_EQ(frame->scripts[0],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not found\")");
  EXPECT_EQ(frame->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not allowed by ACL\")");
}

TEST(MessageChannel, ChannelsCarryObjectsAndBytesWhenAllowed) {
  GrantSet grants;
  // The grant names the command, the local origin and the label "main", which the calls below
  // match through their document address and the shell's main view.
  grants.allowed["plugin:answer|x"] = {GrantEntry{LocalOriginRule{}, {"main"}, {}, std::nullopt}};
  auto shell = testing::make_test_shell(std::move(grants));
  (void)shell->manager->command_groups.add(std::make_shared<testing::AnswerGroup>(), {});
  auto web_view = shell->main;
  const auto send = [&](const std::string& payload, bool blocked) {
    // Clearing first makes the script at index 0 the answer to this call; at() throws if none
    // came, instead of reading past the end.
    web_view->scripts.clear();
    handle_page_message(shell->router(), web_view,
                        page(R"({"cmd":"plugin:answer|x","callback":1,"error":2,"payload":)" + payload +
                                 R"(,"options":{"customProtocolIpcBlocked":)" + (blocked ? "true" : "false") +
                                 R"(},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})",
                             "http://bexil.localhost/"));
    return web_view->scripts.at(0);
  };
  // The wrapping {"d":" and "} take 8 characters, so the texts are exactly 8191 and 8192 long, one
  // on each side of the limit for sending an object inside the script.
  const std::string object8191 = "{\"d\":\"" + std::string(8191 - 8, 'x') + "\"}";
  const std::string object8192 = "{\"d\":\"" + std::string(8192 - 8, 'x') + "\"}";
  EXPECT_EQ(send(R"({"json":"42"})", false), "window.__BEXIL_INTERNALS__.runCallback(1, 42)");
  EXPECT_EQ(send(R"x({"json":"{\"a\":1}"})x", false), "window.__BEXIL_INTERNALS__.runCallback(1, {\"a\":1})");
  const auto answer_json = [](const std::string& text) {
    // Serializing escapes the quotes in the text, so JSON can travel as a string inside the
    // payload.
    return boost::json::serialize(boost::json::object{{"json", text}});
  };
  EXPECT_TRUE(send(answer_json(object8191), false).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, {"));
  // From 8192 on, the script has the page fetch the answer through invoke. When the page reports
  // the custom protocol as blocked, that way is closed and the same object goes inline.
  EXPECT_TRUE(send(answer_json(object8192), false).starts_with("window.__BEXIL_INTERNALS__.invoke("));
  EXPECT_TRUE(send(answer_json(object8192), true).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, {"));
  EXPECT_EQ(send(R"({"bytes":2})", false), "window.__BEXIL_INTERNALS__.runCallback(1, new Uint8Array([1,1]).buffer)");
  // A page with the protocol blocked gets bytes as a plain array, not as a buffer.
  EXPECT_EQ(send(R"({"bytes":2})", true), "window.__BEXIL_INTERNALS__.runCallback(1, [1,1])");
  EXPECT_TRUE(send(R"({"bytes":1024})", false).starts_with("window.__BEXIL_INTERNALS__.invoke("));

  // Answers the web view cannot take back become the call's error, by whichever way they go.
  web_view->script_limit = 20000;
  // The two limits cover the two ways: one for the length of a script, one for the size of a
  // fetched body.
  web_view->response_limit = 5000;
  // Bytes become "[1,1,...]", which a callback script hands to JSON.parse: 58 bytes around it.
  const std::string too_long = "window.__BEXIL_INTERNALS__.runCallback(2, \"answer of ";
  // 9971 ones with commas and brackets take 2 * 9971 + 1 = 19943 bytes, and the call with
  // JSON.parse around them adds 57, which makes exactly 20000. One more element adds 2, hence the
  // 20002 in the next error: the size named is the script's, not the count of bytes answered.
  EXPECT_TRUE(send(R"({"bytes":9971})", true).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('[1,"));
  EXPECT_TRUE(send(R"({"bytes":9972})", true).starts_with(too_long + "20002 bytes is too large"));
  // This answer would be fetched, so it is measured against the response limit, and its own size
  // is named.
  EXPECT_TRUE(send(R"({"bytes":5001})", false).starts_with(too_long + "5001 bytes is too large"));
  EXPECT_TRUE(send(answer_json("\"" + std::string(19950, 'x') + "\""), true)
                  .starts_with("window.__BEXIL_INTERNALS__.runCallback(1, \"xxx"));
  // The text is 19962 bytes with its quotes, and the callback call adds 43, giving 20005; the
  // 19950 case above comes to 19995 and still fits.
  EXPECT_EQ(send(answer_json("\"" + std::string(19960, 'x') + "\""), true),
            "window.__BEXIL_INTERNALS__.runCallback(2, \"answer of 20005 bytes is too large for the web view (at "
            "most 20000 bytes)\")");
}

}  // namespace
}  // namespace nuvro
