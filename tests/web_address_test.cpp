/*
 * Checks how address text is split into parts and how relative text is resolved against a base.
 * The first test parses whole addresses, compares scheme, host, port, path, query, fragment and
 * origin, and lists text that must be refused. The second resolves redirect targets and compares
 * the complete result. The expected values follow browsers, because the shell compares these parts
 * with what a web view reports.
 */
#include "base/web_address.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

// Addresses as browsers write them, and their parts as the shell reads them.
TEST(WebAddress, PartsOfAddressesAsBrowsersWriteThem) {
  // Query and fragment come without their '?' and '#'. A port that is the scheme's default is
  // empty, so ":443" vanishes from https while ":8080" stays. Schemes without an origin of their
  // own give "null".
  struct Case {
    std::string text;
    std::string scheme, host, port, path, query, fragment, origin;
  };
  // Escaping depends on the part: '{' becomes %7B in a path but stays in a query or fragment,
  // while '`' becomes %60 in a path or fragment and stays in a query. Existing escapes are not
  // escaped again.
  const std::vector<Case> cases = {
      {"https://app.nuvro.com/tasks?filter[status]=open#/tasks[1]", "https", "app.nuvro.com", "", "/tasks",
       "filter[status]=open", "/tasks[1]", "https://app.nuvro.com"},
      {"HTTPS://App.Nuvro.COM:443/a", "https", "app.nuvro.com", "", "/a", "", "", "https://app.nuvro.com"},
      {"http://localhost:8080/x", "http", "localhost", "8080", "/x", "", "", "http://localhost:8080"},
      {"http://ipc.localhost/plugin%3Awindow%7Cx", "http", "ipc.localhost", "", "/plugin%3Awindow%7Cx", "", "",
       "http://ipc.localhost"},
      {"http://[::1]:8080/a|b^c", "http", "[::1]", "8080", "/a|b^c", "", "", "http://[::1]:8080"},
      {"ipc://localhost/a[b]", "ipc", "localhost", "", "/a[b]", "", "", "null"},
      {"bexil://localhost/x.svg?v=[1]", "bexil", "localhost", "", "/x.svg", "v=[1]", "", "null"},
      {"about:blank", "about", "", "", "blank", "", "", "null"},
      {"data:text/html,hi", "data", "", "", "text/html,hi", "", "", "null"},
      {"blob:https://app.nuvro.com/8e6f", "blob", "", "", "https://app.nuvro.com/8e6f", "", "", "https://app.nuvro.com"},
      // What Chromium leaves as it is, and what it escapes, in each part.
      {"https://app.nuvro.com/a{b}|c^d?x={1}|`^\\#f{[|]}`^", "https", "app.nuvro.com", "", "/a%7Bb%7D|c^d",
       "x={1}|`^\\", "f{[|]}%60^", "https://app.nuvro.com"},
      {"https://app.nuvro.com/a b?c d#e f", "https", "app.nuvro.com", "", "/a%20b", "c%20d", "e%20f",
       "https://app.nuvro.com"},
      {"https://app.nuvro.com/a\\b/`c", "https", "app.nuvro.com", "", "/a/b/%60c", "", "", "https://app.nuvro.com"},
      {"https://app.nuvro.com/%5B%5D%7C%7B%7D%5E%5C%60%20?%5B%5D#%5B%5D", "https", "app.nuvro.com", "",
       "/%5B%5D%7C%7B%7D%5E%5C%60%20", "%5B%5D", "%5B%5D", "https://app.nuvro.com"},
      {"https://[2001:DB8::1]/x", "https", "[2001:db8::1]", "", "/x", "", "", "https://[2001:db8::1]"},
      {"about:srcdoc", "about", "", "", "srcdoc", "", "", "null"},
      {"data:text/html,<p>[1]</p>", "data", "", "", "text/html,<p>[1]</p>", "", "", "null"},
      {"file:///C:/Users/a%20b/x.html", "file", "", "", "/C:/Users/a%20b/x.html", "", "", "null"},
  };
  for (const Case& c : cases) {
    const auto address = WebAddress::parse(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->scheme(), c.scheme) << c.text;
    EXPECT_EQ(address->host(), c.host) << c.text;
    EXPECT_EQ(address->port(), c.port) << c.text;
    EXPECT_EQ(address->path(), c.path) << c.text;
    EXPECT_EQ(address->query(), c.query) << c.text;
    EXPECT_EQ(address->fragment(), c.fragment) << c.text;
    EXPECT_EQ(address->origin(), c.origin) << c.text;
  }
  for (const char* not_an_address : {"null", "", "/relative", "http://", "not an address", "https://a b/"})
    EXPECT_FALSE(WebAddress::parse(not_an_address)) << not_an_address;
  EXPECT_EQ(origin_of("null"), "null");
}

// A "Location" header read against the address it came from, as a browser follows a redirect.
TEST(WebAddress, RelativeAddressesAreReadAgainstTheirBase) {
  const auto base = WebAddress::parse("https://app.nuvro.com/desktop/updates/feed.json?x=1");
  ASSERT_TRUE(base);
  const struct {
    const char* text;
    const char* href;
  } cases[] = {
      {"Nuvro-1.1.0-setup.exe", "https://app.nuvro.com/desktop/updates/Nuvro-1.1.0-setup.exe"},
      {"../downloads/a.exe", "https://app.nuvro.com/desktop/downloads/a.exe"},
      {"/b.exe", "https://app.nuvro.com/b.exe"},
      {"//cdn.nuvro.com/c.exe", "https://cdn.nuvro.com/c.exe"},
      {"?y=2", "https://app.nuvro.com/desktop/updates/feed.json?y=2"},
      {"file:///C:/x.exe", "file:///C:/x.exe"},
      {"http://127.0.0.1:8080/d", "http://127.0.0.1:8080/d"},
  };
  // The base's folder is /desktop/updates/, so ".." leads to /desktop/. "?y=2" keeps the path and
  // replaces the query. An absolute address replaces the base entirely, even with another scheme,
  // so a caller that wants https must check the result.
  for (const auto& [text, href] : cases) {
    const auto address = WebAddress::parse(text, *base);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(address->href(), href);
  }
  // A base does not rescue an invalid host by reading the text as a relative path.
  EXPECT_FALSE(WebAddress::parse("https://a b/", *base));
}

}  // namespace
}  // namespace nuvro
