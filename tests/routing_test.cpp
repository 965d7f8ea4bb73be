/*
 * Checks how a page's command call is judged and answered, from the log line about a wrong key to
 * the JSON or bytes that come back. The route helper builds a call from a page address, hands it
 * to the router of a test shell and returns the answer, which the tests compare with table rows. A
 * wrong key drops the call; with the right one the grants and then the command groups decide.
 * Channel data is put in the store of the shell's document and fetched through the same route.
 */
#include "bridge/routing.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/channel_data.hpp"
#include "content/scheme_exchange.hpp"
#include "base/repeated_lines.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

struct Outcome {
  bool answered = false;
  CallAnswer answer;
};

// A call from the web view "main" of the page at `url` (the page's origin is that of the address;
// "null" for one that has none).
Outcome route(testing::TestShell& shell, std::string cmd, const std::string& url,
              std::string key = "HelloWorldHelloWorld",
              std::ostream* diagnostics = nullptr, http::fields headers = {}) {
  BridgeCall call;
  call.cmd = std::move(cmd);
  call.url = WebAddress::parse(url).value_or(WebAddress{});
  call.origin = origin_of(url);
  call.invoke_key = std::move(key);
  call.body = boost::json::object{};
  call.headers = std::move(headers);
  call.document = shell.main;
  Outcome outcome;
  // Empties the log first, so that what is taken after the call holds only this call's lines.
  shell.take_log();
  // The callback writes to a local variable by reference, so the answer must come before route
  // returns.
  shell.router().route(std::move(call), OneShot<CallAnswer>([&](CallAnswer answer) {
                         outcome.answered = true;
                         outcome.answer = std::move(answer);
                       }));
  if (diagnostics) *diagnostics << shell.take_log();
  return outcome;
}

// The first lines of a source, then one line to say that its further lines are held back, then a
// count once a period; sources beyond the bound share one.
TEST(RepeatedLines, TheFirstLinesThenACountOnceAPeriod) {
  using namespace std::chrono_literals;
  // Three first lines, a period of 60 seconds, and two sources with an entry of their own. Source
  // a has 97 of its 100 lines held back at 1s; the lines at 59s and 61s make 99, and at 61s the
  // period is over, so the count is said. The lines at 62s and 122s make the next count, 2. With a
  // and b taken, c and d share one entry and are its first two lines.
  RepeatedLines lines(3, 60s, 2);
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::string> said;
  const auto line = [&](std::string_view source, std::chrono::steady_clock::duration at) {
    const auto turn = lines.next(source, start + at);
    if (turn.write) said.emplace_back(source);
    if (turn.holding_back_from_now) said.push_back("holding back " + turn.source);
    if (turn.held_back) said.push_back(std::to_string(turn.held_back) + " from " + turn.source);
  };
  for (int i = 0; i < 100; ++i) line("a", 1s);
  line("b", 2s);
  line("a", 59s);
  line("a", 61s);
  line("a", 62s);
  line("c", 63s);
  line("d", 64s);
  line("a", 122s);
  EXPECT_EQ(said, (std::vector<std::string>{"a", "a", "a", "holding back a", "b", "99 from a", "c", "d", "2 from a"}));
  EXPECT_EQ(lines.next("e", start).source, RepeatedLines::other_sources);
}

// A document that floods the shell with calls under a wrong key cannot push the start line and
// the first faults out of the log: its first lines, then one line to say that the rest are held
// back. Another document's lines are written all the same.
TEST(Routing, ADocumentThatKeepsSendingWrongKeysGetsItsFirstLinesThenACount) {
  auto shell = testing::make_test_shell();
  std::ostringstream lines;
  // Each wrong key differs, but the source is the page's origin and web view, so all 1000 calls
  // count as one.
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(route(*shell, "plugin:test|echo", "https://flood.example/", "wrong " + std::to_string(i), &lines).answer.kind,
              CallAnswer::Kind::dropped);
  route(*shell, "plugin:test|echo", "https://app.nuvro.com/", "other", &lines);
  std::vector<std::string> said;
  std::istringstream text(lines.str());
  for (std::string line; std::getline(text, line);) said.push_back(line);
  ASSERT_EQ(said.size(), RepeatedLines::default_first_lines + 2);
  EXPECT_EQ(said.front(), "nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was \"wrong 0\"");
  EXPECT_EQ(said[RepeatedLines::default_first_lines],
            "nuvro: more command calls with a wrong __BEXIL_INVOKE_KEY__ came from \"https://flood.example\" in web view "
            "\"main\"; they are dropped without a line each, and counted once a minute");
  EXPECT_EQ(said.back(), "nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was \"other\"");
}

TEST(ClassifyPage, LocalAndRemoteAddresses) {
  auto shell = testing::make_test_shell();
  struct Case {
    std::string url;
    bool local;
  };
  // The host has to match whole: bexil.localhost.evil.com only begins like a local one. The port
  // plays no part, but the scheme does, as the ftp row shows.
  const std::vector<Case> cases = {
      {"http://bexil.localhost", true},   {"http://bexil.localhost:8080/x", true},
      {"https://bexil.localhost/", true}, {"http://ipc.localhost/", true},
      {"https://app.nuvro.com/", false},  {"http://bexil.localhost.evil.com/", false},
      {"http://evil.localhost/", false},  {"http://x.localhost/", false},
      {"ftp://bexil.localhost/", false},  {"http://127.0.0.1/", false},
      {"data:text/html,hi", false},       {"not a url", false},
  };
  for (const Case& c : cases) {
    const auto url = WebAddress::parse(c.url);
    // An address that does not parse counts as not local, and && keeps classify from being called
    // without one.
    EXPECT_EQ(url && std::holds_alternative<LocalOrigin>(shell->router().classify(*url)), c.local) << c.url;
  }
}

TEST(ParseCommand, GroupAndCommandNames) {
  struct Case {
    std::string text;
    bool group;
    std::string group_name, command;
  };
  // The colon makes a group call: plain "plugin" is none, and without a group both names stay
  // empty. The command name ends at the second bar, so "a|b|c" gives a and b and drops c.
  const std::vector<Case> cases = {
      {"plugin:window|set_title", true, "window", "set_title"},
      {"plugin:window", true, "window", ""},
      {"plugin:", true, "", ""},
      {"plugin:|", true, "", ""},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin", false, "", ""},
      {"set_title", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = parse_command(c.text);
    EXPECT_EQ(parsed.group, c.group) << c.text;
    EXPECT_EQ(parsed.group_name, c.group_name) << c.text;
    EXPECT_EQ(parsed.command_name, c.command) << c.text;
  }
}

// Without a grant, a local page's plain command fails at the lookup, while a remote page is
// refused before it. A group command is refused even for a local page. The channel fetch gets
// through without a grant and fails just for its missing header. It is matched by its whole text:
// with "|x" added, parse_command would still name fetch, yet the call is refused.
TEST(RouteCall, OutcomesUnderTheEmptyGrantSet) {
  auto shell = testing::make_test_shell();
  const std::string local = "http://bexil.localhost", remote = "https://app.nuvro.com";
  struct Case {
    std::string cmd, url, error;
  };
  const std::vector<Case> cases = {
      {"internal_toggle_maximize", local, "\"Command internal_toggle_maximize not found\""},
      {"internal_toggle_maximize", remote, "\"Command internal_toggle_maximize not allowed by ACL\""},
      {"plugin:window|internal_toggle_maximize", local,
       "\"Command plugin:window|internal_toggle_maximize not allowed by ACL\""},
      {"plugin:event|listen", remote, "\"Command plugin:event|listen not allowed by ACL\""},
      {"", local, "\"Command  not found\""},
      {"", remote, "\"Command  not allowed by ACL\""},
      {"plugin:", local, "\"Command plugin: not allowed by ACL\""},
      {"plugin:__BEXIL_CHANNEL__|fetch", remote, "\"missing channel id header\""},
      {"plugin:__BEXIL_CHANNEL__|fetch|x", remote, "\"Command plugin:__BEXIL_CHANNEL__|fetch|x not allowed by ACL\""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = route(*shell, c.cmd, c.url);
    ASSERT_TRUE(outcome.answered) << c.cmd;
    EXPECT_EQ(outcome.answer.kind, CallAnswer::Kind::failure) << c.cmd;
    EXPECT_EQ(outcome.answer.json, c.error) << c.cmd << " from " << c.url;
  }
}

TEST(RouteCall, GrantedCallsReachGroupsOrAreNotFound) {
  GrantSet grants;
  const GrantEntry local_main{LocalOriginRule{}, {"main"}, {}, std::nullopt};
  for (const char* cmd : {"plugin:nothing|x", "plugin:window|title", "plugin:event|listen"})
    grants.allowed[cmd] = {local_main};
  auto shell = testing::make_test_shell(std::move(grants));
  // The same grant takes three calls to three depths: no such group, a group without that command,
  // and a command that misses its argument because route sends an empty object as the body.
  EXPECT_EQ(route(*shell, "plugin:nothing|x", "http://bexil.localhost").answer.json, "\"plugin nothing not found\"");
  EXPECT_EQ(route(*shell, "plugin:window|title", "http://bexil.localhost").answer.json, "\"Command title not found\"");
  EXPECT_EQ(route(*shell, "plugin:event|listen", "http://bexil.localhost").answer.json,
            "\"invalid args `event` for command `listen`: command listen missing required key event\"");
}

TEST(RouteCall, ChannelFetchTakesTheEntryOnce) {
  auto shell = testing::make_test_shell();
  ChannelDataStore& queue = shell->main->channel_data;
  const auto id = *queue.put(0, "https://app.nuvro.com", JsonText{"{\"big\":true}"});
  (void)queue.put(0, "https://app.nuvro.com", std::vector<std::uint8_t>{1, 2});
  struct Case {
    std::string header;
    std::string expected;  // JSON text of the answer
    CallAnswer::Kind kind;
  };
  // The first id works once and then finds nothing. "+1" reaches the second entry, so a leading
  // plus is accepted and that entry has id 1 here. "7" is well formed but unused. A trailing
  // letter, a minus, a lone plus and 4294967296, one more than 32 bits can hold, count as no id at
  // all.
  const std::vector<Case> cases = {
      {std::to_string(id), "{\"big\":true}", CallAnswer::Kind::json},
      {std::to_string(id), "\"data not found\"", CallAnswer::Kind::failure},
      {"+1", "", CallAnswer::Kind::raw},
      {"7", "\"data not found\"", CallAnswer::Kind::failure},
      {"0007x", "\"missing channel id header\"", CallAnswer::Kind::failure},
      {"-1", "\"missing channel id header\"", CallAnswer::Kind::failure},
      {"+", "\"missing channel id header\"", CallAnswer::Kind::failure},
      {"4294967296", "\"missing channel id header\"", CallAnswer::Kind::failure},
  };
  for (const Case& c : cases) {
    http::fields headers;
    headers.set("bexil-channel-id", c.header);
    const Outcome outcome = route(*shell, "plugin:__BEXIL_CHANNEL__|fetch", "https://app.nuvro.com",
                                  "HelloWorldHelloWorld", nullptr, headers);
    ASSERT_TRUE(outcome.answered) << c.header;
    EXPECT_EQ(outcome.answer.kind, c.kind) << c.header;
    if (c.kind == CallAnswer::Kind::raw)
      EXPECT_EQ(outcome.answer.raw, (std::vector<std::uint8_t>{1, 2}));
    else
      EXPECT_EQ(outcome.answer.json, c.expected) << c.header;
  }
}

// Channel data belongs to the documents of the origin it was set aside for: a frame of another
// site, a sandboxed frame ("null") or another web view finds nothing, whatever id it tries.
TEST(RouteCall, ChannelFetchFindsOnlyTheCallersOwnOriginsData) {
  auto shell = testing::make_test_shell();
  ChannelDataStore& queue = shell->main->channel_data;
  const auto id = *queue.put(0, "https://app.nuvro.com", JsonText{"[1]"});
  const auto fetch = [&](const std::string& page) {
    http::fields headers;
    headers.set("Bexil-Channel-Id", std::to_string(id));
    return route(*shell, "plugin:__BEXIL_CHANNEL__|fetch", page, "HelloWorldHelloWorld", nullptr, headers).answer;
  };
  // These differ from the owner in host, scheme or port, or have no origin. The misses must leave
  // the entry in place, or the fetch after the loop would fail.
  for (const char* other :
       {"https://other.nuvro.com", "null", "http://app.nuvro.com", "https://app.nuvro.com:8443", "data:text/html,x"})
    EXPECT_EQ(fetch(other).json, "\"data not found\"") << other;
  EXPECT_EQ(fetch("https://app.nuvro.com/some/page?x#y").json, "[1]");
  EXPECT_FALSE(queue.take("https://app.nuvro.com", id));
}

TEST(ChannelDataStore, IdsAreDrawnAtRandomAndNeverTwicePending) {
  // A source that repeats itself: the queue draws again until the id is free.
  const std::vector<std::uint32_t> draws = {7, 7, 7, 9, 7, 3};
  // Held through a shared pointer, so that copies of the callable go on from the same place in
  // draws.
  auto next = std::make_shared<std::size_t>(0);
  ChannelDataStore queue([&draws, next](std::span<std::uint8_t, 16> bytes) {
    std::fill(bytes.begin(), bytes.end(), 0xAB);
    const std::uint32_t value = draws.at((*next)++);
    // The drawn value goes into the first four bytes, lowest byte first, which is how the store
    // reads an id; the 0xAB in the others must not matter.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  });
  // The first id takes draw 7. The second draws 7 twice while that is pending, then gets 9; the
  // third draws 7 again and gets 3. That uses up all six draws, and one more would make at()
  // throw.
  EXPECT_EQ(*queue.put(0, "o", JsonText{"a"}), 7u);
  EXPECT_EQ(*queue.put(0, "o", JsonText{"b"}), 9u);
  EXPECT_EQ(*queue.put(0, "o", JsonText{"c"}), 3u);
  EXPECT_EQ(std::get<JsonText>(*queue.take("o", 9)).text, "b");
  EXPECT_FALSE(queue.take("o", 9));
}

TEST(RouteCall, WrongKeyIsDroppedWithOneLineThatNeverShowsTheKey) {
  auto shell = testing::make_test_shell({}, "SecretKeySecretKey00");
  // One key is the right one without its last character, so a comparison that stopped at the
  // shorter length would let it through.
  for (const std::string key : {"", "HelloWorldHelloWorld", "SecretKeySecretKey0", "line\nbreak \"quoted\""}) {
    std::ostringstream diagnostics;
    const Outcome outcome = route(*shell, "plugin:window|title", "https://app.nuvro.com", key, &diagnostics);
    ASSERT_TRUE(outcome.answered) << key;
    EXPECT_EQ(outcome.answer.kind, CallAnswer::Kind::dropped) << key;
    const std::string text = diagnostics.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("__BEXIL_INVOKE_KEY__"), std::string::npos);
    EXPECT_EQ(text.find("SecretKeySecretKey00"), std::string::npos) << text;
  }
}

// The key a page presents is its own text: whatever it holds, the line stays one line, shows no
// character that moves the cursor, breaks the line or turns the text around, and stays short.
TEST(RouteCall, WrongKeyLineEscapesAndCutsThePresentedKey) {
  struct Case {
    std::string key;
    std::string shown;  // what the line shows between "was " and the line's end
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"a\nb\rc\td\x1b[2Je\x7f", "\"a\\nb\\rc\\td\\u001b[2Je\\u007f\""},
      {"back\bfeed\f", "\"back\\bfeed\\f\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"q\"\\", "\"q\\\"\\\\\""},
      {"next\xc2\x85line", "\"next\\u0085line\""},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"ls\\u2028ps\\u2029\""},
      {"rlo\xe2\x80\xae lri\xe2\x81\xa6 lrm\xe2\x80\x8e alm\xd8\x9c",
       "\"rlo\\u202e lri\\u2066 lrm\\u200e alm\\u061c\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"bad\xff\xc3", "\"bad\\xff\\xc3\""},
      {std::string(5'000'000, 'k'), "\"" + std::string(128, 'k') + "\"... (5000000 bytes)"},
      {std::string(127, 'k') + "\xc3\xa9", "\"" + std::string(127, 'k') + "\"... (129 bytes)"},
  };
  for (const Case& c : cases) {
    // One shell for all rows would see a single source and could hold back the later lines.
    auto shell = testing::make_test_shell({}, "SecretKeySecretKey00");  // a document of its own
    std::ostringstream diagnostics;
    EXPECT_EQ(route(*shell, "plugin:window|title", "https://app.nuvro.com", c.key, &diagnostics).answer.kind,
              CallAnswer::Kind::dropped);
    const std::string prefix = "nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was ";
    EXPECT_EQ(diagnostics.str(), prefix + c.shown + "\n") << c.shown;
  }
}

}  // namespace
}  // namespace nuvro
