/*
 * Checks which grants let a command through for a window label, web view label and origin, and how
 * the URL and label patterns behind those grants match. The grant tests fill a GrantSet with
 * entries from two small builders, then read from check_grant either a refusal or the list of
 * entries that matched. The pattern tests are tables of pattern, text and expected answer, and a
 * failing row prints its pattern. What the tests share is a constant local origin and a store of
 * parsed addresses that grows as remote origins are made.
 */
#include "config/grant_set.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "config/label_pattern.hpp"
#include "config/shell_config.hpp"
#include "config/url_pattern.hpp"

namespace nuvro {
namespace {

// The scope also works as a tag: ResolutionCases numbers its local entries 1, 3 and 4 and reads
// those numbers back to see which entries matched.
GrantEntry local_entry(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                       std::optional<std::int64_t> scope = std::nullopt) {
  return {LocalOriginRule{}, std::move(windows), std::move(webviews), scope};
}

// The pattern given must compile, as the result is moved from right after the check. The scope
// stays empty, so a match through such an entry shows up as std::nullopt in a list of scopes.
GrantEntry remote_entry(std::string_view pattern, std::vector<std::string> windows,
                        std::vector<std::string> webviews = {}) {
  auto compiled = UrlPattern::compile(pattern);
  EXPECT_TRUE(compiled) << compiled.error();
  return {RemoteOriginRule{std::make_shared<const UrlPattern>(std::move(*compiled))}, std::move(windows),
          std::move(webviews), std::nullopt};
}

const CallOrigin local = LocalOrigin{};
// A remote page's origin; its address is kept for the whole test run, as routing keeps it for a call.
CallOrigin remote(std::string_view url) {
  // RemoteOrigin holds a pointer to its address. Adding at the end of a deque leaves earlier
  // elements where they are, so origins made before stay valid; a vector could move them when it
  // grows. The url must parse, since the result is dereferenced unchecked.
  static std::deque<WebAddress> addresses;
  return RemoteOrigin{&addresses.emplace_back(*WebAddress::parse(url))};
}

// A null argument builds the configuration with no outside input. Its grants must refuse known,
// unknown and empty command names alike, for a local and a remote page.
TEST(CheckGrant, TheProgramsEmptyGrantSetRefusesEverything) {
  auto built = build_shell_config(nullptr);
  ASSERT_TRUE(built);
  for (std::string_view command : {"plugin:window|internal_toggle_maximize", "internal_toggle_maximize",
                                   "plugin:nothing|x", "", "plugin:__BEXIL_CHANNEL__|fetch"}) {
    for (const CallOrigin& origin : {local, remote("https://app.nuvro.com/")}) {
      EXPECT_FALSE(check_grant(built->grants, command, "main", "main", origin)) << command;
    }
  }
}

TEST(CheckGrant, ResolutionCases) {
  const std::string command = "plugin:window|set_title";
  GrantSet grants;
  // The order matters: the matching entries are expected back in the order they stand here.
  grants.allowed[command] = {
      local_entry({"main"}, {}, 1),
      remote_entry("https://app.nuvro.com/*", {"main"}, {}),
      local_entry({"other"}, {"main"}, 3),  // kept through its web view pattern
      local_entry({"settings-*"}, {}, 4),
  };
  struct Case {
    std::string name;
    std::string window, webview;
    CallOrigin origin;
    std::vector<std::optional<std::int64_t>> scopes;  // empty: refusal
  };
  // In the first row, entry 1 matches by window "main" and entry 3 by web view "main", although
  // its window "other" does not; the remote entry fails on origin and "settings-*" on the label,
  // which leaves {1, 3}. In the fourth row the window "other" does fit entry 3, so it is the
  // remote origin alone that causes the refusal.
  const std::vector<Case> cases = {
      {"local main", "main", "main", local, {1, 3}},
      {"remote main under pattern", "main", "main", remote("https://app.nuvro.com/page"), {std::nullopt}},
      {"remote outside pattern", "main", "main", remote("https://evil.example/"), {}},
      {"local rule never matches remote", "other", "x", remote("https://evil.example/"), {}},
      {"window wildcard", "settings-1", "x", local, {4}},
      {"web view pattern kept when window misses", "nope", "main", local, {3}},
      {"no label matches", "nope", "nope", local, {}},
  };
  for (const Case& c : cases) {
    auto result = check_grant(grants, command, c.window, c.webview, c.origin);
    // A refusal carries no entries, so these rows stop here, before the result is dereferenced.
    if (c.scopes.empty()) {
      EXPECT_FALSE(result) << c.name;
      continue;
    }
    ASSERT_TRUE(result) << c.name;
    std::vector<std::optional<std::int64_t>> scopes;
    for (const auto& entry : *result) scopes.push_back(entry.scope_key);
    EXPECT_EQ(scopes, c.scopes) << c.name;
  }
  EXPECT_FALSE(check_grant(grants, "set_title", "main", "main", local)) << "plain names are other keys";
}

// A deny entry counts as soon as its origin rule matches; its labels are not consulted.
// "never-matches" names no window used here, yet it refuses the local call.
TEST(CheckGrant, MatchingDenyWinsWhateverTheLabels) {
  const std::string command = "plugin:event|listen";
  GrantSet grants;
  grants.allowed[command] = {local_entry({"*"}), remote_entry("https://*.nuvro.com/*", {"*"})};
  grants.denied[command] = {local_entry({"never-matches"})};
  EXPECT_FALSE(check_grant(grants, command, "main", "main", local));
  EXPECT_TRUE(check_grant(grants, command, "main", "main", remote("https://app.nuvro.com/")))
      << "the deny entry's local rule does not match a remote page";

  grants.denied[command].push_back(remote_entry("https://app.nuvro.com/*", {}));
  EXPECT_FALSE(check_grant(grants, command, "main", "main", remote("https://app.nuvro.com/x")));
  EXPECT_TRUE(check_grant(grants, command, "main", "main", remote("https://docs.nuvro.com/x")));
}

// The comparison is between shared pointers, so it holds when both entries point to the same
// compiled object; an equal pattern compiled again would fail it.
TEST(CheckGrant, CopiedEntriesShareTheCompiledPattern) {
  GrantSet grants;
  grants.allowed["x"] = {remote_entry("https://app.nuvro.com/*", {"main"})};
  auto result = check_grant(grants, "x", "main", "main", remote("https://app.nuvro.com/"));
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<RemoteOriginRule>(result->front().origin).pattern,
            std::get<RemoteOriginRule>(grants.allowed["x"].front().origin).pattern);
}

TEST(UrlPattern, MatchesComponentByComponent) {
  struct Case {
    std::string pattern, url;
    bool matches;
  };
  // Port 443 is the default for https, so writing it out still matches a pattern without a port,
  // while 8443 does not. "*.nuvro.com" requires the dot, so the bare domain misses. ":sub" covers
  // one host label ("a", not "a.b") and ":id" one non-empty path segment ("12", not "" or
  // "12/pages"). A pattern without a query accepts any query, as in "/a/b?c=d#e". The doubled
  // backslash is one in the pattern and makes the star literal.
  const std::vector<Case> cases = {
      {"https://app.nuvro.com/*", "https://app.nuvro.com/", true},
      {"https://app.nuvro.com/*", "https://app.nuvro.com/a/b?c=d#e", true},
      {"https://app.nuvro.com/*", "http://app.nuvro.com/", false},
      {"https://app.nuvro.com/*", "https://app.nuvro.com:8443/", false},
      {"https://app.nuvro.com/*", "https://app.nuvro.com:443/x", true},
      {"https://APP.nuvro.com/*", "https://app.nuvro.com/", true},
      {"https://*.nuvro.com/*", "https://docs.nuvro.com/", true},
      {"https://*.nuvro.com/*", "https://nuvro.com/", false},
      {"https://:sub.nuvro.com/*", "https://a.b.nuvro.com/", false},
      {"https://:sub.nuvro.com/*", "https://a.nuvro.com/", true},
      {"https://app.nuvro.com/books/:id", "https://app.nuvro.com/books/12", true},
      {"https://app.nuvro.com/books/:id", "https://app.nuvro.com/books/12/pages", false},
      {"https://app.nuvro.com/books/:id", "https://app.nuvro.com/books/", false},
      {"https://app.nuvro.com", "https://app.nuvro.com/", true},
      {"https://app.nuvro.com/", "https://app.nuvro.com/x", false},
      {"http://localhost:*/*", "http://localhost:1420/", true},
      {"https://app.nuvro.com/\\*", "https://app.nuvro.com/*", true},
      {"https://app.nuvro.com/\\*", "https://app.nuvro.com/x", false},
      {"https://app.nuvro.com/a?x=*", "https://app.nuvro.com/a?x=1", true},
      {"https://app.nuvro.com/a?x=*", "https://app.nuvro.com/a?y=1", false},
      // Addresses as browsers write them: brackets, bars and braces left unescaped.
      {"https://app.nuvro.com/tasks?*", "https://app.nuvro.com/tasks?filter[status]=open#/tasks[1]", true},
      {"https://app.nuvro.com/*", "https://app.nuvro.com/a|b^c/{d}?sort[0]=name", true},
      {"https://app.nuvro.com/tasks", "https://app.nuvro.com/tasks[1]", false},
      {"https://app.nuvro.com/*", "not a url", false},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " vs " << c.url;
  }
}

// Patterns whose wildcards a backtracking matcher tries in every combination: a long path that
// misses must be answered (the case that once took seconds per call), and the answers must stay
// those of the component rules.
TEST(UrlPattern, ManyWildcardsAgainstLongPaths) {
  // Both long paths have 4000 characters: this one is a single segment, the next one 2000 segments
  // of "/s".
  const std::string long_path(4000, 'a');
  const std::string many_segments = [] {
    std::string path;
    for (int i = 0; i < 2000; ++i) path += "/s";
    return path;
  }();
  struct Case {
    std::string pattern, url;
    bool matches;
  };
  // Against 2000 segments plus "/end", the star takes 1998, ":a" and ":b" one each, and the row
  // matches. With "//end" the segment before "end" is empty, which ":b" cannot take, so it misses.
  // Four names and "end" want exactly five segments, so 2000 miss. In the last row the host offers
  // one label where three are wanted.
  const std::vector<Case> cases = {
      {"https://app.nuvro.com/*/*/*/end", "https://app.nuvro.com/" + long_path, false},
      {"https://app.nuvro.com/*/*/*/end", "https://app.nuvro.com/" + long_path + "/b/c/end", true},
      {"https://app.nuvro.com/*a*a*a*a*a*a*b", "https://app.nuvro.com/" + long_path, false},
      {"https://app.nuvro.com/*a*a*a*a*a*a*b", "https://app.nuvro.com/" + long_path + "b", true},
      {"https://app.nuvro.com/:a/:b/:c/:d/end", "https://app.nuvro.com" + many_segments, false},
      {"https://app.nuvro.com/*/:a/:b/end", "https://app.nuvro.com" + many_segments + "/end", true},
      {"https://app.nuvro.com/*/:a/:b/end", "https://app.nuvro.com" + many_segments + "//end", false},
      {"https://:a.:b.:c.nuvro.com/*", "https://" + std::string(3000, 'x') + ".nuvro.com/", false},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern;
  }
}

// Refused in turn: a regular expression group, an optional brace group, a repeated name, a pattern
// without a scheme, and a colon with no name after it.
TEST(UrlPattern, RefusesUnsupportedSyntax) {
  for (const char* pattern : {"https://app.nuvro.com/(\\d+)", "https://app.nuvro.com/{a}?",
                              "https://app.nuvro.com/:id+", "app.nuvro.com/*", "https://app.nuvro.com/:"}) {
    EXPECT_FALSE(UrlPattern::compile(pattern)) << pattern;
  }
}

TEST(LabelPattern, ShellStyleWildcards) {
  struct Case {
    std::string pattern, label;
    bool matches;
  };
  // Matching is case-sensitive and covers the whole label, so "m*n" misses "mains". A star may
  // match nothing, but "?" needs exactly one character. Slash and backslash count as equal, inside
  // a bracket set too. A "[" that is never closed stands for itself.
  const std::vector<Case> cases = {
      {"main", "main", true},    {"main", "Main", false},
      {"*", "", true},           {"*", "anything", true},
      {"m*n", "main", true},     {"m*n", "mains", false},
      {"ma?n", "main", true},    {"ma?n", "man", false},
      {"[mn]ain", "nain", true}, {"[!m]ain", "main", false},
      {"[a-c]1", "b1", true},    {"[a-c]1", "d1", false},
      {"a/b", "a\\b", true},     {"a\\b", "a/b", true},
      {"a[/]b", "a\\b", true},   {"*-settings", "main-settings", true},
      {"[", "[", true},          {"**x", "yyx", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(label_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
}

}  // namespace
}  // namespace nuvro
