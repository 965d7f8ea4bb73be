/*
 * Checks the two ways a page's call reaches the shell, as an ipc scheme request or as a page
 * message, and the ways results go back. A request is answered with a response; a message is
 * answered by a script run in the sending document, which either holds the result or fetches it
 * when it is large. Channels use the same two routes and add an index where order matters. Most
 * size tests put one case at a limit and one just past it, so a changed limit or a changed script
 * wrapper shifts their numbers. Events and the list of bridge scripts are checked at the end.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/bridge_scripts.hpp"
#include "bridge/channels.hpp"
#include "bridge/event_group.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_channel.hpp"
#include "shell/shell_events.hpp"
#include <sstream>

#include "shell/command_group_registry.hpp"
#include "shell/typed_state_registry.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

// A page message from the web view's own top document.
PageMessage page(std::string text, std::string url) {
  // The third value marks a document with an opaque origin, and the last one is the sending
  // document when that is not the web view's top document.
  return PageMessage{std::move(text), std::move(url), false, nullptr};
}

// The address carries the command percent-encoded: %3A is ':' and %7C is '|', so it reads
// plugin:window|start_dragging. No Content-Type is set unless the caller lists one.
SchemeRequest ipc_request(std::initializer_list<std::pair<const char*, const char*>> headers, std::string body = "") {
  SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Awindow%7Cstart_dragging";
  for (const auto& [name, value] : headers) request.headers.insert(name, value);
  request.body.assign(body.begin(), body.end());
  return request;
}

// Each case gets past the checks of the ones before it and fails at the next, so the texts fix the
// order: form of the content type, key, origin, callback, error, and last whether the content type
// is supported. An empty key gets past the parser, and so does a single leading plus sign: "+1"
// leads on to the missing error header, while "++2" is refused.
TEST(IpcRequest, ChecksInOrder) {
  struct Case {
    SchemeRequest request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {ipc_request({}), "missing Bexil-Invoke-Key header"},
      {ipc_request({{"Content-Type", "nonsense"}}), "unknown content type"},
      {ipc_request({{"Bexil-Invoke-Key", "k\x01"}}), "Bexil invoke key header value must be a string"},
      {ipc_request({{"Bexil-Invoke-Key", ""}}), "missing Origin header"},
      {ipc_request({{"Bexil-Invoke-Key", "k"}, {"Origin", "null"}}), "Origin header is not a valid URL"},
      {ipc_request({{"Bexil-Invoke-Key", "k"}, {"Origin", "https://a"}}), "missing Bexil-Callback header"},
      {ipc_request({{"Bexil-Invoke-Key", "k"}, {"Origin", "https://a"}, {"Bexil-Callback", "1a"}}),
       "Bexil callback header value must be a numeric string"},
      {ipc_request({{"Bexil-Invoke-Key", "k"}, {"Origin", "https://a"}, {"Bexil-Callback", "+1"}}),
       "missing Bexil-Error header"},
      {ipc_request(
           {{"Bexil-Invoke-Key", "k"}, {"Origin", "https://a"}, {"Bexil-Callback", "1"}, {"Bexil-Error", "++2"}}),
       "Bexil error header value must be a numeric string"},
      {ipc_request({{"Content-Type", "application/json; charset=utf-8"},
                    {"Bexil-Invoke-Key", "k"},
                    {"Origin", "https://a"},
                    {"Bexil-Callback", "1"},
                    {"Bexil-Error", "2"}}),
       "content type application/json; charset=utf-8 is not implemented"},
  };
  // The expected error doubles as the case's name in the output.
  for (const Case& c : cases) {
    auto call = parse_ipc_request(c.request);
    ASSERT_FALSE(call) << c.error;
    EXPECT_EQ(call.error(), c.error);
  }
}

TEST(IpcRequest, BodiesAndCommand) {
  // The callback is 4294967295, the largest 32-bit unsigned value, and the error number is 0, the
  // smallest. The key is present but empty, which parsing accepts.
  const std::initializer_list<std::pair<const char*, const char*>> base = {{"Bexil-Invoke-Key", ""},
                                                                           {"Origin", "https://app.nuvro.com"},
                                                                           {"Bexil-Callback", "4294967295"},
                                                                           {"Bexil-Error", "0"}};
  auto raw = parse_ipc_request(ipc_request(base, "1,2,3"));
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->cmd, "plugin:window|start_dragging");
  EXPECT_EQ(raw->callback, 4294967295u);
  EXPECT_EQ(raw->invoke_key, "");
  // Without a content type the body stays raw: "1,2,3" arrives as its five characters, not as
  // three numbers.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->body), (std::vector<std::uint8_t>{'1', ',', '2', ',', '3'}));

  SchemeRequest json = ipc_request(base);
  json.headers.set(http::field::content_type, "application/json");
  auto empty = parse_ipc_request(json);
  ASSERT_TRUE(empty);
  // An empty JSON body counts as an empty object, so a command without arguments can send nothing.
  EXPECT_EQ(std::get<boost::json::value>(empty->body), boost::json::value(boost::json::object{}));
  json.body = {'{', 'x'};
  EXPECT_FALSE(parse_ipc_request(json));
  // A number no double holds would come back out as "Infinity", which is not JSON.
  for (const std::string body : {"[1e99999]", "{\"a\":[-1e400]}"}) {
    json.body.assign(body.begin(), body.end());
    auto refused = parse_ipc_request(json);
    ASSERT_FALSE(refused) << body;
    EXPECT_EQ(refused.error(), "number out of range");
  }
  // Only numbers too large for a double are refused. 1e-99999 is merely too small, and the
  // 30-digit integer is beyond 64 bits but well within a double's range.
  const std::string small = "[1e-99999,123456789012345678901234567890]";
  json.body.assign(small.begin(), small.end());
  EXPECT_TRUE(parse_ipc_request(json));
}

// A header longer than a header map holds (65,534 bytes and more), from a page's fetch or its
// call options: the request is refused with an answer, never an exception.
TEST(IpcRequest, OversizedHeadersAreRefused) {
  // The sizes lie on both sides of the limit: 65533 still fits, 65534 is the first that does not,
  // and the last is 1048576.
  for (const std::size_t size : {std::size_t{65533}, std::size_t{65534}, std::size_t{70000}, std::size_t{1} << 20}) {
    SchemeRequest request =
        ipc_request({{"Origin", "https://app.nuvro.com"}, {"Bexil-Callback", "1"}, {"Bexil-Error", "2"}});
    // The key gets a value of this size and the next header a name of this size, so an accepted
    // size is proved for both places at once. An oversized text must not throw here;
    // parse_ipc_request reports it later.
    request.add_header("Bexil-Invoke-Key", std::string(size, 'k'));
    request.add_header(std::string(size, 'X'), "v");
    auto call = parse_ipc_request(request);
    if (size <= largest_header_text) {
      ASSERT_TRUE(call) << size << ": " << call.error();
      EXPECT_EQ(call->invoke_key.size(), size);
    } else {
      ASSERT_FALSE(call) << size;
      EXPECT_EQ(call.error(), "request header too large");
    }
  }
}

// A quoted parameter value may hold a space, and a space may stand before the semicolon. A
// parameter without '=' or without a name makes the whole type malformed, and so does an empty
// type or subtype.
TEST(MediaType, WellFormedness) {
  for (const char* good : {"application/json", "text/plain; charset=utf-8", "a/b;x=\"y z\"", "multipart/x ; a=b;c=d"})
    EXPECT_TRUE(is_media_type(good)) << good;
  for (const char* bad : {"nonsense", "/json", "application/", "a/b; c", "a b/c", "a/b;=x", ""})
    EXPECT_FALSE(is_media_type(bad)) << bad;
}

TEST(IpcScheme, MethodsAndTheAnswerEncoding) {
  auto shell = testing::make_test_shell();
  IpcScheme scheme(shell, std::cerr);
  // Returns the response as soon as serve returns, so it relies on the responder being called
  // within serve. A later answer would be lost and would write to a variable that no longer
  // exists.
  const auto serve = [&](const SchemeRequest& request, const std::string& label = "main") {
    SchemeResponse response;
    scheme.serve(label, request, Responder([&](SchemeResponse r) { response = std::move(r); }));
    return response;
  };
  SchemeRequest options;
  options.method = "OPTIONS";
  // The preflight carries no key, origin or callback, since a browser sends none of the call's own
  // headers values with it; it has to be answered before those are checked.
  SchemeResponse preflight = serve(options);
  EXPECT_EQ(preflight.status, http::status::ok);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Headers"], "*");
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Origin"], "*");
  // A page's script can read a custom header of a cross-origin answer only when it is exposed by
  // name.
  EXPECT_EQ(preflight.headers["Access-Control-Expose-Headers"], "Bexil-Response");

  SchemeRequest get;
  SchemeResponse refused = serve(get);
  EXPECT_EQ(refused.status, http::status::method_not_allowed);
  EXPECT_EQ(std::string(refused.body.begin(), refused.body.end()), "only POST and OPTIONS are allowed");

  SchemeRequest post = ipc_request({{"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                    {"Origin", "https://app.nuvro.com"},
                                    {"Bexil-Callback", "1"},
                                    {"Bexil-Error", "2"}});
  // The label names no web view, so the request fails as a whole with a server error. The same
  // request from "main" gets as far as the access check below.
  SchemeResponse gone = serve(post, "closed");
  EXPECT_EQ(gone.status, http::status::internal_server_error);
  EXPECT_EQ(std::string(gone.body.begin(), gone.body.end()), "failed to acquire webview reference");

  SchemeResponse acl = serve(post);
  // A refused command is still a delivered answer: the status is 200, the Bexil-Response header
  // says "error", and the body is the message as a JSON string, quotes included.
  EXPECT_EQ(acl.status, http::status::ok);
  EXPECT_EQ(acl.headers["Bexil-Response"], "error");
  EXPECT_EQ(acl.headers["Content-Type"], "application/json");
  EXPECT_EQ(acl.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(std::string(acl.body.begin(), acl.body.end()),
            "\"Command plugin:window|start_dragging not allowed by ACL\"");
}

TEST(CallbackScript, LongObjectsGoThroughJsonParse) {
  EXPECT_EQ(callback_script(7, "42"), "window.__BEXIL_INTERNALS__.runCallback(7, 42)");
  // The text around the letters takes 8 characters, six before and two after, so the object is
  // exactly 10240 long, the longest that is still written into the script as it is.
  const std::string at_limit = "{\"d\":\"" + std::string(10240 - 8, 'x') + "\"}";
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(callback_script(1, at_limit), "window.__BEXIL_INTERNALS__.runCallback(1, " + at_limit + ")");
  // Here 11 characters surround the letters: six before, then a single quote, two backslashes and
  // the two closing characters. One character past the limit sends the object through JSON.parse,
  // and the quote and backslashes test the escaping that the single-quoted string needs.
  const std::string over = "{\"d\":\"" + std::string(10241 - 11, 'x') + "'\\\\\"}";
  ASSERT_EQ(over.size(), 10241u);
  const std::string script = callback_script(1, over);
  EXPECT_TRUE(script.starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('{\"d\":\"xx"));
  // The single quote gets a backslash and each of the two backslashes is doubled, which makes
  // four.
  EXPECT_TRUE(script.ends_with("x\\'\\\\\\\\\"}'))")) << script.substr(script.size() - 20);
  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  // A long plain string is not wrapped in JSON.parse, whatever its length; only the object above
  // changed form.
  EXPECT_EQ(callback_script(1, long_string), "window.__BEXIL_INTERNALS__.runCallback(1, " + long_string + ")");
  // JSON's own whitespace and its unescaped separators must not end the single-quoted string.
  const std::string pretty = "{\r\n  \"d\": \"\xe2\x80\xa8\xe2\x80\xa9" + std::string(10240, 'x') + "\"\n}";
  // The 10240 letters alone put this object over the limit. A raw line break would end the
  // single-quoted string with a syntax error, so line breaks and the separators U+2028 and U+2029
  // must come out as escapes.
  const std::string escaped = callback_script(1, pretty);
  EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(escaped.find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_TRUE(
      escaped.starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('{\\r\\n  \"d\": \"\\u2028\\u2029xx"))
      << escaped.substr(0, 80);
  EXPECT_TRUE(escaped.ends_with("x\"\\n}'))"));
}

// JSON goes straight into the script up to 8191 bytes and raw bytes up to 1023. From 8192 and 1024
// on, the data is set aside and the script fetches it by id.
TEST(Channels, DirectBelowTheLimitsStoredAtThem) {
  auto shell = testing::make_test_shell();
  auto web_view = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  const std::string origin = "https://app.nuvro.com";
  EXPECT_TRUE(send_on_channel(*shell, *web_view, origin, 5, JsonText{std::string(8191, '1')}));
  EXPECT_TRUE(send_on_channel(*shell, *web_view, origin, 5, JsonText{std::string(8192, '1')}));
  EXPECT_TRUE(send_on_channel(*shell, *web_view, origin, 5, std::vector<std::uint8_t>(1023, 1)));
  // The last argument is the message's index; with it, the fetched response is handed over
  // together with that index instead of alone.
  EXPECT_TRUE(send_on_channel(*shell, *web_view, origin, 5, std::vector<std::uint8_t>(1024, 1), 3));
  ASSERT_EQ(web_view->scripts.size(), 4u);
  EXPECT_TRUE(web_view->scripts[0].starts_with("window.__BEXIL_INTERNALS__.runCallback(5, 111"));
  // The first stored message gets id 0. The page fetches it with an ordinary invoke and passes the
  // response to callback 5 itself.
  EXPECT_EQ(
      web_view->scripts[1],
      "window.__BEXIL_INTERNALS__.invoke('plugin:__BEXIL_CHANNEL__|fetch', null, { headers: { 'Bexil-Channel-Id': "
      "'0' } }).then((response) => window.__BEXIL_INTERNALS__.runCallback(5, response)).catch(console.error)");
  EXPECT_TRUE(web_view->scripts[2].starts_with("window.__BEXIL_INTERNALS__.runCallback(5, new Uint8Array([1,1,"));
  EXPECT_TRUE(web_view->scripts[3].ends_with("runCallback(5, { message: response, index: 3 })).catch(console.error)"));
  // Ids count stored messages only: the direct send in between used none.
  EXPECT_NE(web_view->scripts[3].find("'Bexil-Channel-Id': '1'"), std::string::npos);
  auto queue = shell->state().get<ChannelDataQueue>();
  // Data is bound to the origin it was sent to. A request from another origin gets nothing and
  // must not use the data up, as the next take shows.
  EXPECT_FALSE(queue->take("main", "https://other.nuvro.com", 0));
  EXPECT_TRUE(queue->take("main", origin, 0));
  // Taking removes the data, so each id can be fetched once.
  EXPECT_FALSE(queue->take("main", origin, 0));

  // What the web view could not fetch back is not set aside: the sender learns it failed.
  web_view->scripts.clear();
  // 10000 bytes are exactly at the limit and pass; 10001 fail at the send. The script count of 1
  // then shows that nothing ran for the refused message.
  web_view->response_limit = 10000;
  EXPECT_TRUE(send_on_channel(*shell, *web_view, origin, 5, JsonText{std::string(10000, '1')}));
  auto refused = send_on_channel(*shell, *web_view, origin, 5, std::vector<std::uint8_t>(10001, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "answer of 10001 bytes is too large for the web view (at most 10000 bytes)");
  EXPECT_EQ(web_view->scripts.size(), 1u);
}

TEST(Channels, OrderedChannelIndexesAndEnd) {
  auto shell = testing::make_test_shell();
  auto web_view = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  {
    // The inner block matters: the channel's end message is sent when the channel is destroyed.
    // The two sends use indexes 0 and 1, so the end carries index 2, which tells the page how many
    // messages came before it.
    OrderedChannel channel(shell, web_view, "https://app.nuvro.com", 9);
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
  // 4294967296 is one more than a 32-bit id can hold.
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:4294967296").error(), "invalid channel ID");
}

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
    auto message = parse_channel_message(c.text, "https://app.nuvro.com/");
    ASSERT_FALSE(message) << c.text;
    // Looks for the text within the error because most cases leave out the position that may
    // follow it.
    EXPECT_NE(message.error().find(c.error), std::string::npos) << c.text << " -> " << message.error();
  }
  // Header values a header map cannot hold are not valid headers; numbers no double holds are refused.
  const std::string long_value(70000, 'v');
  auto oversized =
      parse_channel_message(R"({"cmd":"x","callback":1,"error":2,"payload":1,"options":{"headers":{"X-A":")" +
                                long_value + R"("}},"__BEXIL_INVOKE_KEY__":"k"})",
                            "https://app.nuvro.com/");
  ASSERT_FALSE(oversized);
  // Only the beginning is compared and printed, since the error repeats the header's value of
  // 70000 characters.
  EXPECT_TRUE(oversized.error().starts_with("invalid header `X-A` `vvv")) << oversized.error().substr(0, 40);
  auto infinite = parse_channel_message(
      R"({"cmd":"x","callback":1,"error":2,"payload":[1e99999],"__BEXIL_INVOKE_KEY__":"k"})", "https://app.nuvro.com/");
  ASSERT_FALSE(infinite);
  // Column 81 is the closing brace, the last character of the message, although the number itself
  // begins at column 46.
  EXPECT_EQ(infinite.error(), "number out of range at line 1 column 81");

  // Members the parser does not know, such as "extra", are ignored. The header is found as "x-a"
  // though it was sent as "X-A", and the call's address comes from the second argument, not from
  // the message.
  auto good = parse_channel_message(
      R"({"cmd":"x","callback":1,"error":2,"payload":[1],"options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"__BEXIL_INVOKE_KEY__":"k","extra":1})",
      "https://app.nuvro.com/page");
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->custom_protocol_blocked);
  EXPECT_EQ(good->call.headers["x-a"], "b");
  EXPECT_EQ(good->call.url, "https://app.nuvro.com/page");
}

TEST(MessageChannel, AnswersBecomeScripts) {
  auto shell = testing::make_test_shell();
  auto web_view = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  std::ostringstream diagnostics;
  // A message that cannot be parsed has no callback to answer, so its error goes to the page's
  // console.
  handle_page_message(shell, "main", page("{}", "https://app.nuvro.com/"), diagnostics);
  handle_page_message(
      shell, "main",
      page(
          R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":{},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})",
          "https://app.nuvro.com/"),
      diagnostics);
  // From a sender without a valid address nothing is run in the page at all, which is why three
  // messages give two scripts.
  handle_page_message(shell, "main", page("{}", "not an address"), diagnostics);
  ASSERT_EQ(web_view->scripts.size(), 2u);
  EXPECT_TRUE(web_view->scripts[0].starts_with("console.error(\"JSON error: missing field `cmd` at line 1 column 2"));
  // A refused command runs the error callback, 2, and not the success callback, 1.
  EXPECT_EQ(web_view->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command plugin:window|title not allowed by ACL\")");
}

// The answer runs in the document that sent the message (a frame), never in the web view's top
// document; a sandboxed document is judged by its opaque origin, not by its address.
TEST(MessageChannel, AnswersGoToTheSendingDocumentJudgedByItsOrigin) {
  auto shell = testing::make_test_shell();
  auto top = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  // The frame has the same label as the top document, so the label cannot tell them apart; the
  // answer has to go to the object that came with the message.
  auto frame = std::make_shared<testing::RecordingWebView>("main");
  std::ostringstream diagnostics;
  const std::string call =
      R"({"cmd":"internal_toggle_maximize","callback":1,"error":2,"payload":{},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  handle_page_message(shell, "main", {"{", "http://bexil.localhost/", false, frame}, diagnostics);
  handle_page_message(shell, "main", {call, "http://bexil.localhost/", false, frame}, diagnostics);
  handle_page_message(shell, "main", {call, "http://bexil.localhost/", true, frame}, diagnostics);
  EXPECT_TRUE(top->scripts.empty());
  ASSERT_EQ(frame->scripts.size(), 3u);
  EXPECT_TRUE(frame->scripts[0].starts_with("console.error(\"JSON error:"));
  // "not found" means that the access check let the local address through and the command simply
  // has no handler. The next message differs only in its opaque origin and is stopped by the
  // access check instead.
  EXPECT_EQ(frame->scripts[1],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not found\")");
  EXPECT_EQ(frame->scripts[2],
            "window.__BEXIL_INTERNALS__.runCallback(2, \"Command internal_toggle_maximize not allowed by ACL\")");
}

// Answers with whatever JSON text or bytes the call's body names.
class AnswerGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "answer"; }
  // Expects a JSON object as the body; another kind of body makes std::get or as_object throw.
  // "bytes" is a count, and wins when both members are given: 2 answers with two bytes of value 1.
  // Resolving consumes the call's resolver, so each call is answered once.
  CallHandling handle_group_call(DispatchedCall& call) override {
    const auto& body = std::get<boost::json::value>(call.body).as_object();
    if (const auto* bytes = body.if_contains("bytes"))
      std::move(call.resolver).resolve_raw(std::vector<std::uint8_t>(bytes->to_number<std::size_t>(), 1));
    else
      std::move(call.resolver).resolve_json(std::string(body.at("json").as_string()));
    return CallHandling::handled;
  }
};

TEST(MessageChannel, ChannelsCarryObjectsAndBytesWhenAllowed) {
  GrantSet grants;
  // Without this grant the access check would refuse the command before it reached the group. It
  // covers local pages in the web view "main".
  grants.allowed["plugin:answer|x"] = {GrantEntry{LocalOriginRule{}, {"main"}, {}, std::nullopt}};
  auto shell = testing::make_test_shell(std::move(grants));
  (void)shell->command_groups().add(std::make_shared<AnswerGroup>(), {}, shell);
  auto web_view = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  std::ostringstream diagnostics;
  // Clears the earlier scripts and returns the first new one, so each check sees its own answer.
  // at() throws when the call was not answered before handle_page_message returned.
  const auto send = [&](const std::string& payload, bool blocked) {
    web_view->scripts.clear();
    handle_page_message(shell, "main",
                        page(R"({"cmd":"plugin:answer|x","callback":1,"error":2,"payload":)" + payload +
                                 R"(,"options":{"customProtocolIpcBlocked":)" + (blocked ? "true" : "false") +
                                 R"(},"__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})",
                             "http://bexil.localhost/"),
                        diagnostics);
    return web_view->scripts.at(0);
  };
  // The wrapping takes 8 characters, so these objects are 8191 and 8192 long, on both sides of the
  // limit for direct answers.
  const std::string object8191 = "{\"d\":\"" + std::string(8191 - 8, 'x') + "\"}";
  const std::string object8192 = "{\"d\":\"" + std::string(8192 - 8, 'x') + "\"}";
  EXPECT_EQ(send(R"({"json":"42"})", false), "window.__BEXIL_INTERNALS__.runCallback(1, 42)");
  EXPECT_EQ(send(R"x({"json":"{\"a\":1}"})x", false), "window.__BEXIL_INTERNALS__.runCallback(1, {\"a\":1})");
  // Serialising escapes the text, so an object's own quotes survive as part of the "json" string
  // and reach the group unchanged.
  const auto answer_json = [](const std::string& text) {
    return boost::json::serialize(boost::json::object{{"json", text}});
  };
  EXPECT_TRUE(send(answer_json(object8191), false).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, {"));
  EXPECT_TRUE(send(answer_json(object8192), false).starts_with("window.__BEXIL_INTERNALS__.invoke("));
  // When the page reports that the custom protocol is blocked it cannot fetch, so even an answer
  // of 8192 goes directly into the script.
  EXPECT_TRUE(send(answer_json(object8192), true).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, {"));
  EXPECT_EQ(send(R"({"bytes":2})", false), "window.__BEXIL_INTERNALS__.runCallback(1, new Uint8Array([1,1]).buffer)");
  // With the protocol blocked, bytes arrive as a plain array of numbers instead of an ArrayBuffer.
  EXPECT_EQ(send(R"({"bytes":2})", true), "window.__BEXIL_INTERNALS__.runCallback(1, [1,1])");
  EXPECT_TRUE(send(R"({"bytes":1024})", false).starts_with("window.__BEXIL_INTERNALS__.invoke("));

  // Answers the web view cannot take back become the call's error, by whichever way they go.
  web_view->script_limit = 20000;
  web_view->response_limit = 5000;
  // Bytes become "[1,1,...]", which a callback script hands to JSON.parse: 58 bytes around it.
  const std::string too_long = "window.__BEXIL_INTERNALS__.runCallback(2, \"answer of ";
  // 9971 ones, 9970 commas and two brackets make 19943 characters, and the script around them
  // brings it to the limit of 20000 exactly. One more byte adds two characters, which gives the
  // 20002 in the next error.
  EXPECT_TRUE(send(R"({"bytes":9971})", true).starts_with("window.__BEXIL_INTERNALS__.runCallback(1, JSON.parse('[1,"));
  EXPECT_TRUE(send(R"({"bytes":9972})", true).starts_with(too_long + "20002 bytes is too large"));
  // This answer would be fetched, so it is measured against the response limit, and by its raw
  // size of 5001 rather than by its length as text.
  EXPECT_TRUE(send(R"({"bytes":5001})", false).starts_with(too_long + "5001 bytes is too large"));
  EXPECT_TRUE(send(answer_json("\"" + std::string(19950, 'x') + "\""), true)
                  .starts_with("window.__BEXIL_INTERNALS__.runCallback(1, \"xxx"));
  // 19960 letters and two quotes are 19962 characters, and the callback call adds 43, which makes
  // 20005. With 19950 letters the script is 19995 long and still fits.
  EXPECT_EQ(send(answer_json("\"" + std::string(19960, 'x') + "\""), true),
            "window.__BEXIL_INTERNALS__.runCallback(2, \"answer of 20005 bytes is too large for the web view (at "
            "most 20000 bytes)\")");
}

TEST(IpcScheme, AnswersTooLargeForTheWebViewBecomeTheCallsError) {
  GrantSet grants;
  grants.allowed["plugin:answer|x"] = {GrantEntry{LocalOriginRule{}, {"main"}, {}, std::nullopt}};
  auto shell = testing::make_test_shell(std::move(grants));
  (void)shell->command_groups().add(std::make_shared<AnswerGroup>(), {}, shell);
  std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"))->response_limit = 100;
  IpcScheme scheme(shell, std::cerr);
  // Returns the Bexil-Response header and the body, which together tell a result from an error.
  const auto call = [&](const std::string& body) {
    SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/plugin%3Aanswer%7Cx";
    for (const auto& [name, value] : {std::pair{"Content-Type", "application/json"},
                                      {"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                      {"Origin", "http://bexil.localhost"},
                                      {"Bexil-Callback", "1"},
                                      {"Bexil-Error", "2"}})
      request.headers.set(name, value);
    request.body.assign(body.begin(), body.end());
    SchemeResponse response;
    scheme.serve("main", request, Responder([&](SchemeResponse r) { response = std::move(r); }));
    return std::pair{std::string(response.headers["Bexil-Response"]),
                     std::string(response.body.begin(), response.body.end())};
  };
  // Exactly at the limit the answer is delivered; at 101 bytes the call gets its error in place of
  // the data.
  EXPECT_EQ(call(R"({"bytes":100})").first, "ok");
  EXPECT_EQ(call(R"({"bytes":101})"),
            (std::pair<std::string, std::string>{
                "error", "\"answer of 101 bytes is too large for the web view (at most 100 bytes)\""}));

  // A request that came with a header no header map holds.
  SchemeRequest oversized;
  oversized.method = "POST";
  oversized.add_header("Bexil-Invoke-Key", std::string(70000, 'k'));
  SchemeResponse refused;
  scheme.serve("main", oversized, Responder([&](SchemeResponse r) { refused = std::move(r); }));
  EXPECT_EQ(refused.status, http::status::internal_server_error);
  EXPECT_EQ(std::string(refused.body.begin(), refused.body.end()), "request header too large");
  // The refusal needs this header too, or a page of another origin could not read why its request
  // failed.
  EXPECT_EQ(refused.headers["Access-Control-Allow-Origin"], "*");
}

TEST(Events, ScopesAndDeliveryScript) {
  using Kind = ListenerTarget::Kind;
  const ListenerTarget any{Kind::any, ""}, app{Kind::app, ""}, window{Kind::window, "main"},
      webview{Kind::webview, "main"}, other{Kind::window, "other"};
  struct Case {
    EventScope scope;
    std::vector<bool> receives;  // any, app, window, webview, other
  };
  // A listener for any target receives each of these scopes. A window scope reaches window
  // listeners alone, while a label reaches both the window and the web view of that name; the
  // any_label target behaves like the label scope.
  const std::vector<Case> cases = {
      {EventScope::to_everyone(), {true, true, true, true, true}},
      {EventScope::to_window("main"), {true, false, true, false, false}},
      {EventScope::to_label("main"), {true, false, true, true, false}},
      {EventScope::to_target(app), {true, true, false, false, false}},
      {EventScope::to_target({Kind::any_label, "main"}), {true, false, true, true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> got;
    // The order of this list has to match the columns of `receives`.
    for (const auto& target : {any, app, window, webview, other}) got.push_back(listener_receives(target, c.scope));
    EXPECT_EQ(got, c.receives);
  }
  // The payload is put into the script as the JSON text it is given, and the listener ids as an
  // array.
  EXPECT_EQ(event_delivery_script("bexil://resize", "{\"width\":1280,\"height\":820}", {3, 4}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'bexil://resize', payload: {\"width\":1280,\"height\":820}}, [3,4]) })()");
  // Colons, slashes and hyphens are allowed in a name; a space or a dot is not.
  EXPECT_TRUE(check_event_name("bexil://close-requested"));
  EXPECT_FALSE(check_event_name("a b"));
  EXPECT_FALSE(check_event_name("a.b"));

  EventListeners listeners;
  // Ids are handed out in order from 0, and unlisten below relies on the second listener having id
  // 1.
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", any), 0u);
  EXPECT_FALSE(listeners.keeps_window_open("main")) << "an Any listener does not keep the window open";
  EXPECT_EQ(listeners.listen("main", "bexil://close-requested", window), 1u);
  EXPECT_TRUE(listeners.keeps_window_open("main"));
  listeners.unlisten("main", "bexil://close-requested", 1);
  // The listener with id 0 is still registered, but it listens for any target and so does not
  // count here.
  EXPECT_FALSE(listeners.keeps_window_open("main"));
}

TEST(BridgeScriptList, OrderAndValues) {
  const BridgeScripts scripts =
      bridge_scripts_for("main", "main", false, false, "INVOKE", {"PATH", "EVENT", "WINDOW"}, {{"OWN", false}});
  // Four fixed scripts come first, then one for each of the three groups, then the caller's own.
  // The indexes below depend on that order.
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_NE(scripts[0].text.find("'isBexil'"), std::string::npos);
  EXPECT_EQ(scripts[1].text, "INVOKE");
  EXPECT_NE(scripts[2].text.find("currentWindow: { label: \"main\" }"), std::string::npos);
  const std::string& composite = scripts[3].text;
  // The parts of the combined script have to follow one another in this order, so their positions
  // are compared.
  EXPECT_LT(composite.find("__BEXIL_PATTERN__"), composite.find("'ipc'"));
  EXPECT_LT(composite.find("'ipc'"), composite.find("convertFileSrc"));
  EXPECT_LT(composite.find("convertFileSrc"), composite.find("__internal_unstable_listeners_function_id__"));
  EXPECT_EQ(composite.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(composite.find("JSON.parse('\"http\"')"), std::string::npos);
  // Group scripts are wrapped in a function, which keeps their variables out of the page's global
  // scope; the caller's own script is added as it is.
  EXPECT_EQ(scripts[4].text, "(function () { PATH })();");
  EXPECT_EQ(scripts[6].text, "(function () { WINDOW })();");
  EXPECT_EQ(scripts[7].text, "OWN");
  EXPECT_FALSE(scripts[7].main_frame_only);
  // No placeholder of the script templates may be left unfilled.
  for (const ScriptEntry& entry : scripts) EXPECT_EQ(entry.text.find("__RAW_"), std::string::npos);
  // With both flags on, the script freezes Object.prototype and names https instead of http. The
  // labels differ here to show that the web view's label, not the window's, is used for
  // currentWebview.
  const BridgeScripts frozen = bridge_scripts_for("w", "v", true, true, "", {}, {});
  EXPECT_NE(frozen[3].text.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(frozen[3].text.find("JSON.parse('\"https\"')"), std::string::npos);
  EXPECT_NE(frozen[2].text.find("currentWebview: { label: \"v\" }"), std::string::npos);
}

}  // namespace
}  // namespace nuvro
