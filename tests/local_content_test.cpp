/*
 * Feeds request paths, addresses and escapes to the local content code and compares what comes
 * back with tables of expected results. The first two tests send whole requests through a scheme
 * built from an asset table and an origin, then look at the status, headers and body of the
 * answer. The others take one step alone: finding an asset through its fallbacks, forming its key,
 * choosing a window's origin, answering once and decoding percent escapes. Each test builds its
 * own data, so none depends on another having run. The loops stream the case's name or input into
 * a failure, because one line checks many rows.
 */
#include "content/local_content.hpp"

#include <gtest/gtest.h>

#include "base/one_shot.hpp"
#include "base/web_address.hpp"
#include "content/percent_decoding.hpp"
#include "support/test_assets.hpp"

namespace nuvro {
namespace {

using testing::text_of;

constexpr std::string_view origin = "https://app.nuvro.com";

// A request for an address of the scheme's own form ("bexil://localhost/x"), taken apart as the
// web view engine takes apart its served form.
SchemeRequest request(const std::string& url, std::string method = "GET", std::string_view body = {}) {
  SchemeRequest r;
  r.method = std::move(method);
  // An address that does not parse gives an empty host and path instead of a failure here, so a
  // mistyped test address acts like a request for the empty path.
  const auto address = WebAddress::parse(url);
  r.host = address ? std::string(address->host()) : std::string();
  r.path = address ? std::string(address->path()) : std::string();
  r.body = testing::bytes_of(body);
  return r;
}

TEST(ServeLocalContent, EveryAddressServesTheStartPage) {
  const LocalContentScheme scheme(embedded_asset_table(), std::string(origin));
  struct Case {
    std::string name;
    SchemeRequest request;
    std::string content_type;
  };
  // The rows reach the start page by different ways. "%69ndex%2Ehtml" decodes to "index.html",
  // while "/app/main.js" has no asset of its own and falls back to the page, typed by its content
  // and not by the .js ending. "/logo.svg" gets the same body, but there the path's ending decides
  // the type.
  const std::vector<Case> cases = {
      {"root without slash", request("bexil://localhost"), "text/html"},
      {"root with slash", request("bexil://localhost/"), "text/html"},
      {"exact key", request("bexil://localhost/index.html"), "text/html"},
      {"index through the .html fallback", request("bexil://localhost/index"), "text/html"},
      {"missing .js sniffed as HTML", request("bexil://localhost/app/main.js"), "text/html"},
      {"query and fragment", request("bexil://localhost/index.html?x=1&y=%2F#top"), "text/html"},
      {"fragment before query", request("bexil://localhost/index.html#a?b"), "text/html"},
      {"percent-encoded letters", request("bexil://localhost/%69ndex%2Ehtml"), "text/html"},
      {"invalid UTF-8 escapes", request("bexil://localhost/%FF%FE"), "text/html"},
      {"other host", request("bexil://evil.example/index.html"), "text/html"},
      {"dot segments", request("bexil://localhost/./a/../index.html"), "text/html"},
      {"POST with a body", request("bexil://localhost/index.html", "POST", "payload"), "text/html"},
      {"svg path skips sniffing", request("bexil://localhost/logo.svg"), "image/svg+xml"},
  };
  for (const Case& c : cases) {
    const std::optional<SchemeResponse> answer = scheme.respond_to(c.request);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, http::status::ok) << c.name;
    EXPECT_EQ(answer->headers[http::field::content_type], c.content_type) << c.name;
    EXPECT_EQ(answer->headers[http::field::access_control_allow_origin], origin) << c.name;
    EXPECT_EQ(text_of(answer->body), testing::expected_start_page()) << c.name;
    // The two headers checked above must be the only ones, so adding a header to the answers means
    // changing this count.
    EXPECT_EQ(std::distance(answer->headers.begin(), answer->headers.end()), 2) << c.name;
  }
}

TEST(ServeLocalContent, MissingPageGives500WithTheOriginHeader) {
  testing::TestAssetTable assets;
  assets.add("/other.txt", "other");
  // The fallback key exists, but its bytes are not in the form the table stores. The start page
  // therefore cannot stand in for a missing page, and the request has to end in an error.
  assets.add_raw("/index.html", testing::bytes_of("broken stream"));
  const LocalContentScheme scheme(assets.table(), std::string(origin));

  // The error quotes the decoded path without its outer slashes: "/missing%20page/" becomes
  // "missing page". The origin header is expected on the failure as well as on a success.
  const auto missing = scheme.respond_to(request("bexil://localhost/missing%20page/"));
  EXPECT_EQ(missing.status, http::status::internal_server_error);
  EXPECT_EQ(missing.headers[http::field::content_type], "text/plain");
  EXPECT_EQ(missing.headers[http::field::access_control_allow_origin], origin);
  EXPECT_EQ(text_of(missing.body), "asset not found: missing page");

  // A path with an asset of its own is answered from it, even while the start page is unreadable.
  const auto found = scheme.respond_to(request("bexil://localhost/other.txt"));
  EXPECT_EQ(found.status, http::status::ok);
  EXPECT_EQ(found.headers[http::field::content_type], "text/plain");
  EXPECT_EQ(text_of(found.body), "other");
}

TEST(FindAsset, FallbackOrderPicksTheFirstKeyThatExists) {
  testing::TestAssetTable assets;
  assets.add("/index.html", "root");
  assets.add("/docs.html", "docs page");
  assets.add("/docs/index.html", "docs folder");
  assets.add("/guide/index.html", "guide folder");
  assets.add("/a.js", "code");
  const AssetTable& table = assets.table();
  struct Case {
    std::string path, key;
  };
  // The order is the exact key, then the path with ".html", then its "/index.html", then the root
  // "/index.html". "docs" could match both "/docs.html" and "/docs/index.html", and the first
  // wins; "guide" has only the folder form; "nothing/here" falls through to the root.
  for (const Case& c : std::vector<Case>{{"a.js", "/a.js"},
                                         {"docs", "/docs.html"},
                                         {"guide", "/guide/index.html"},
                                         {"nothing/here", "/index.html"},
                                         {"index.html", "/index.html"},
                                         {"", "/index.html"}}) {
    auto found = find_asset(table, c.path);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->key, c.key) << c.path;
  }
  // Without a root page the last fallback fails too, and the error names the path as it was asked
  // for, not the last key tried.
  testing::TestAssetTable empty;
  empty.add("/only.txt", "x");
  auto missing = find_asset(empty.table(), "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "asset not found: nothing");
}

TEST(AssetKeyFor, NormalisesSeparatorsAndSegments) {
  struct Case {
    std::string path, key;
  };
  // Either slash separates segments, and empty and "." segments are dropped, so "a//b/./c" gives
  // "/a/b/c". ".." is kept and not resolved: "a/../b" stays "/a/../b" and does not become "/b". A
  // leading "\\server\share" stays one segment with its backslashes, and only the separator after
  // it is turned.
  const std::vector<Case> cases = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"a/b.html", "/a/b.html"},
      {"a\\b.html", "/a/b.html"},
      {"a//b/./c", "/a/b/c"},
      {"./a/", "/a"},
      {"a/../b", "/a/../b"},
      {"..\\..\\secret", "/../../secret"},
      {"", "/"},
      {"/", "/"},
      {".", "/"},
      {"C:\\Windows\\win.ini", "/C:/Windows/win.ini"},
      {"\\\\server\\share\\x", "/\\\\server\\share/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_key_for(c.path), c.key) << c.path;
}

TEST(WindowOrigin, FollowsTheStartAddress) {
  struct Case {
    std::string url;
    bool https;
    std::string origin;
  };
  // A port is left out when it is the scheme's default (443 for https, 80 for http) and kept
  // otherwise, as with 8443. A data: address has the opaque origin "null". The https flag chooses
  // the scheme only in the bexil rows, whose origin is the served form of the address.
  const std::vector<Case> cases = {
      {"https://app.nuvro.com/", false, "https://app.nuvro.com"},
      {"https://app.nuvro.com:443/x", false, "https://app.nuvro.com"},
      {"https://app.nuvro.com:8443/x", false, "https://app.nuvro.com:8443"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080"},
      {"http://localhost:80/", false, "http://localhost"},
      {"data:text/html,hi", false, "null"},
      {"bexil://localhost/index.html", false, "http://bexil.localhost"},
      {"bexil://localhost/index.html", true, "https://bexil.localhost"},
  };
  for (const Case& c : cases) {
    auto url = WebAddress::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(window_origin_for(*url, c.https), c.origin) << c.url;
  }
}

// Answering again, and answering through the one it was moved from, are what this guards against.
// NOLINTBEGIN(bugprone-use-after-move)
TEST(OneShot, AnswersAtMostOnce) {
  int answers = 0;
  OneShot<SchemeResponse> responder([&](const SchemeResponse&) { ++answers; });
  OneShot<SchemeResponse> moved = std::move(responder);
  std::move(moved).respond({});
  // std::move is only a cast here, so this is the same object as in the line before, and its one
  // answer is already spent.
  std::move(moved).respond({});
  // This one was emptied when it was moved from, so calling it must do nothing rather than count a
  // second answer.
  std::move(responder).respond({});
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(moved.answered_or_dropped());
}
// NOLINTEND(bugprone-use-after-move)

}  // namespace
}  // namespace nuvro

namespace nuvro {
namespace {

TEST(PercentDecoding, DecodesEscapesAndReplacesInvalidUtf8) {
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // Malformed escapes such as "%zz" or a lone "%" stay as written; well-formed ones become bytes,
  // and only then is UTF-8 checked. A byte that cannot continue a sequence ends it: after E0 the
  // next byte must be at least A0, so "%E0%80%80" gives three replacements, one per byte. F4 90
  // would pass U+10FFFF, which gives four.
  const std::vector<Case> cases = {
      {"%41b%63", "Abc"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%C3%A9", "\xC3\xA9"},
      {"%C3", r},
      {"%C3x", r + "x"},
      {"%E0%80%80", r + r + r},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%ED%A0%80", r + r + r},  // a surrogate is not UTF-8
      {"%F4%90%80%80", r + r + r + r},
      {"%2F%5C", "/\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nuvro

