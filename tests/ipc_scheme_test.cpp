/*
 * Builds requests by hand and follows them through the two stages of the scheme. The first tests
 * call parse_ipc_request alone and look at the call or the error text it returns. The later ones
 * give whole requests to IpcScheme::serve, backed by a test shell's router, and look at the
 * status, headers and body that come back. Parsing checks only the form of a request; whether the
 * key is right and the command is granted shows up only once it is served.
 */
#include "bridge/ipc_scheme.hpp"

#include <gtest/gtest.h>

#include "bridge/command_group_registry.hpp"
#include "bridge/routing.hpp"
#include "support/answer_group.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

// The path is percent-encoded: %3A is ":" and %7C is "|", so the command reads
// plugin:window|start_dragging. Without a Content-Type among the headers, the body is taken as raw
// bytes.
SchemeRequest ipc_request(std::initializer_list<std::pair<const char*, const char*>> headers, std::string body = "") {
  SchemeRequest request;
  request.method = "POST";
  request.path = "/plugin%3Awindow%7Cstart_dragging";
  for (const auto& [name, value] : headers) request.headers.insert(name, value);
  request.body.assign(body.begin(), body.end());
  return request;
}

TEST(IpcRequest, ChecksInOrder) {
  struct Case {
    SchemeRequest request;
    std::string error;
  };
  // Each request gets past the checks before the one it names, so the error text also pins the
  // order. The second has a bad content type and no key, and the content type is reported, so that
  // check comes first. "+1" counts as numeric, which is why its case fails at the next header,
  // while "1a" and "++2" are refused.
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
  for (const Case& c : cases) {
    auto call = parse_ipc_request(c.request);
    ASSERT_FALSE(call) << c.error;
    EXPECT_EQ(call.error(), c.error);
  }
}

TEST(IpcRequest, BodiesAndCommand) {
  // The edges of what is accepted: an empty key is still a key at this stage, 4294967295 is the
  // largest 32-bit callback id, and 0 is a valid error id.
  const std::initializer_list<std::pair<const char*, const char*>> base = {{"Bexil-Invoke-Key", ""},
                                                                           {"Origin", "https://app.nuvro.com"},
                                                                           {"Bexil-Callback", "4294967295"},
                                                                           {"Bexil-Error", "0"}};
  auto raw = parse_ipc_request(ipc_request(base, "1,2,3"));
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->cmd, "plugin:window|start_dragging");
  EXPECT_EQ(raw->callback, 4294967295u);
  EXPECT_EQ(raw->invoke_key, "");
  // No content type was given, so the text stays as its five characters and is not read as three
  // numbers.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->body), (std::vector<std::uint8_t>{'1', ',', '2', ',', '3'}));

  SchemeRequest json = ipc_request(base);
  json.headers.set(http::field::content_type, "application/json");
  auto empty = parse_ipc_request(json);
  ASSERT_TRUE(empty);
  // An empty JSON body stands for an empty object, not for null or a parse error.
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
  // 30-digit integer, though beyond 64 bits, still fits a double approximately.
  const std::string small = "[1e-99999,123456789012345678901234567890]";
  json.body.assign(small.begin(), small.end());
  EXPECT_TRUE(parse_ipc_request(json));
}

// A header longer than a header map holds (65,534 bytes and more), from a page's fetch or its
// call options: the request is refused with an answer, never an exception.
TEST(IpcRequest, OversizedHeadersAreRefused) {
  // The first two sizes sit on either side of the limit: 65533 must pass whole and 65534 must be
  // refused. The others lie well beyond it.
  for (const std::size_t size : {std::size_t{65533}, std::size_t{65534}, std::size_t{70000}, std::size_t{1} << 20}) {
    SchemeRequest request =
        ipc_request({{"Origin", "https://app.nuvro.com"}, {"Bexil-Callback", "1"}, {"Bexil-Error", "2"}});
    // Both the value of one header and the name of another get this size, so an over-long text in
    // either place reaches the request through add_header.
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

TEST(MediaType, WellFormedness) {
  // Accepted forms include a quoted value with a space in it, a space before the semicolon and
  // none after it. A parameter needs both a name and "=", so "b; c" and "b;=x" fail below.
  for (const char* good : {"application/json", "text/plain; charset=utf-8", "a/b;x=\"y z\"", "multipart/x ; a=b;c=d"})
    EXPECT_TRUE(is_media_type(good)) << good;
  for (const char* bad : {"nonsense", "/json", "application/", "a/b; c", "a b/c", "a/b;=x", ""})
    EXPECT_FALSE(is_media_type(bad)) << bad;
}

TEST(IpcScheme, MethodsAndTheAnswerEncoding) {
  auto shell = testing::make_test_shell();
  IpcScheme scheme(shell->router());
  auto closed = std::make_shared<testing::RecordingWebView>("closed");
  closed->gone = true;
  // The answer is written into a local through a reference, so this relies on serve answering
  // before it returns. An answer that never came would leave a default response, which the
  // expectations on status and body would then judge.
  const auto serve = [&](const SchemeRequest& request, const std::string& label = "main") {
    SchemeResponse response;
    scheme.serve(label == "main" ? shell->main : closed, request,
                 OneShot<SchemeResponse>([&](SchemeResponse r) { response = std::move(r); }));
    return response;
  };
  // A preflight carries none of the call's headers, yet it must succeed: it is answered by its
  // method, before the request is parsed as a call.
  SchemeRequest options;
  options.method = "OPTIONS";
  SchemeResponse preflight = serve(options);
  EXPECT_EQ(preflight.status, http::status::ok);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Headers"], "*");
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(preflight.headers["Access-Control-Expose-Headers"], "Bexil-Response");

  // The method keeps its default, which is neither POST nor OPTIONS.
  SchemeRequest get;
  SchemeResponse refused = serve(get);
  EXPECT_EQ(refused.status, http::status::method_not_allowed);
  EXPECT_EQ(std::string(refused.body.begin(), refused.body.end()), "only POST and OPTIONS are allowed");

  SchemeRequest post = ipc_request({{"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                    {"Origin", "https://app.nuvro.com"},
                                    {"Bexil-Callback", "1"},
                                    {"Bexil-Error", "2"}});
  // The same request is served again below with the live web view, so the failure here comes from
  // the view being gone and not from the request.
  SchemeResponse gone = serve(post, "closed");
  EXPECT_EQ(gone.status, http::status::internal_server_error);
  EXPECT_EQ(std::string(gone.body.begin(), gone.body.end()), "failed to acquire webview reference");

  // A wrong key: the request ends at once, with nothing for the page in it.
  SchemeRequest wrong_key = post;
  // Replaces the key copied from the valid request; inserting would leave the right key in place
  // beside the wrong one.
  wrong_key.headers.set("Bexil-Invoke-Key", "WrongWrongWrongWrong");
  SchemeResponse dropped = serve(wrong_key);
  EXPECT_EQ(dropped.status, http::status::forbidden);
  EXPECT_EQ(dropped.headers.count("Bexil-Response"), 0u);
  EXPECT_TRUE(dropped.body.empty());

  SchemeResponse acl = serve(post);
  // A command refused by the grants is still a successful exchange over HTTP. The page learns of
  // the failure from Bexil-Response, and the reason is a JSON string, hence the quotes inside the
  // expected body.
  EXPECT_EQ(acl.status, http::status::ok);
  EXPECT_EQ(acl.headers["Bexil-Response"], "error");
  EXPECT_EQ(acl.headers["Content-Type"], "application/json");
  EXPECT_EQ(acl.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(std::string(acl.body.begin(), acl.body.end()),
            "\"Command plugin:window|start_dragging not allowed by ACL\"");
}

TEST(IpcScheme, AnswersTooLargeForTheWebViewBecomeTheCallsError) {
  GrantSet grants;
  // Without this grant the call would end as the ACL error of the test above and never reach the
  // answer's size check. The rule covers local origins in "main", which the Origin header sent
  // below satisfies.
  grants.allowed["plugin:answer|x"] = {GrantEntry{LocalOriginRule{}, {"main"}, {}, std::nullopt}};
  auto shell = testing::make_test_shell(std::move(grants));
  (void)shell->manager->command_groups.add(std::make_shared<testing::AnswerGroup>(), {});
  // The limit belongs to the web view, so it is set on the one the calls are served for.
  shell->main->response_limit = 100;
  IpcScheme scheme(shell->router());
  const auto call = [&](const std::string& body) {
    SchemeRequest request;
    request.method = "POST";
    request.path = "/plugin%3Aanswer%7Cx";
    for (const auto& [name, value] : {std::pair{"Content-Type", "application/json"},
                                      {"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                      {"Origin", "http://bexil.localhost"},
                                      {"Bexil-Callback", "1"},
                                      {"Bexil-Error", "2"}})
      request.headers.set(name, value);
    request.body.assign(body.begin(), body.end());
    SchemeResponse response;
    scheme.serve(shell->main, request, OneShot<SchemeResponse>([&](SchemeResponse r) { response = std::move(r); }));
    return std::pair{std::string(response.headers["Bexil-Response"]),
                     std::string(response.body.begin(), response.body.end())};
  };
  // The limit is inclusive: 100 bytes go through, and 101 turn into an error that names both
  // sizes.
  EXPECT_EQ(call(R"({"bytes":100})").first, "ok");
  EXPECT_EQ(call(R"({"bytes":101})"),
            (std::pair<std::string, std::string>{
                "error", "\"answer of 101 bytes is too large for the web view (at most 100 bytes)\""}));

  // A request that came with a header no header map holds.
  SchemeRequest oversized;
  // No path, origin or callback is set, so the error expected below also shows that the oversized
  // header is reported ahead of anything else lacking.
  oversized.method = "POST";
  oversized.add_header("Bexil-Invoke-Key", std::string(70000, 'k'));
  SchemeResponse refused;
  scheme.serve(shell->main, oversized, OneShot<SchemeResponse>([&](SchemeResponse r) { refused = std::move(r); }));
  EXPECT_EQ(refused.status, http::status::internal_server_error);
  EXPECT_EQ(std::string(refused.body.begin(), refused.body.end()), "request header too large");
  // Even a refusal needs this header, since a browser hides a cross-origin answer without it from
  // the page's script.
  EXPECT_EQ(refused.headers["Access-Control-Allow-Origin"], "*");
}

}  // namespace
}  // namespace nuvro
