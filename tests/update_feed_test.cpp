// Reading update feeds and their signatures, and what a verified feed means for a copy; the
// record the updater keeps between runs.
#include <gtest/gtest.h>

#include <array>

#include "update/update_feed.hpp"
#include "update/update_record.hpp"

using namespace nuvro;
using namespace std::chrono_literals;

namespace {

const std::string hash_hex(64, 'a');

std::string feed_text(std::string_view fields) {
  return "{\"channel\":\"stable\",\"platform\":\"windows-x64\",\"version\":\"1.1.0\",\"url\":\"https://downloads.nuvro.com/Nuvro-1.1.0-setup.exe\",\"size\":1000,"
         "\"sha256\":\"" + hash_hex + "\",\"expires\":\"2027-01-15T09:30:00Z\"" + std::string(fields) + "}";
}

std::array<std::uint8_t, 16> id_in_bucket(std::uint32_t bucket) {
  std::array<std::uint8_t, 16> id{};
  id[2] = static_cast<std::uint8_t>(bucket >> 8);
  id[3] = static_cast<std::uint8_t>(bucket);
  return id;
}

}  // namespace

TEST(UpdateFeed, AWellFormedFeedIsReadWithItsDefaults) {
  auto feed = read_update_feed(feed_text(""));
  ASSERT_TRUE(feed) << feed.error();
  EXPECT_EQ(feed->version, "1.1.0");
  EXPECT_EQ(feed->installer_address, "https://downloads.nuvro.com/Nuvro-1.1.0-setup.exe");
  EXPECT_EQ(feed->size, 1000u);
  EXPECT_EQ(feed->sha256[0], 0xaa);
  EXPECT_EQ(format_utc_time(feed->expires), "2027-01-15T09:30:00Z");
  EXPECT_EQ(feed->rollout, 100);
  EXPECT_EQ(read_update_feed(feed_text(",\"rollout\":0"))->rollout, 0);
  EXPECT_EQ(feed->channel, "stable");
  EXPECT_EQ(feed->platform, "windows-x64");
  // The fragment is the browser's own and never sent.
  EXPECT_EQ(read_update_feed(feed_text(",\"url\":\"https://downloads.nuvro.com/a.exe?x=1#frag\""))->installer_address,
            "https://downloads.nuvro.com/a.exe?x=1");
}

TEST(UpdateFeed, EachWrongFieldIsNamed) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"[]", "the feed is not a JSON object"},
      {"{\"version\":", "the feed is not a JSON object"},
      {std::string(update_feed_limit + 1, ' '), "the feed is longer than 65536 bytes"},
      {feed_text(",\"version\":\"1.1.0-beta\""), "the feed's version is not a version"},  // the later key counts
      {R"({"channel":"stable","platform":"windows-x64","url":"https://a/x.exe","size":1,"sha256":")" + hash_hex + R"(","expires":"2027-01-15T09:30:00Z"})",
       "the feed's version is not a version"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.2.3.4.5"})", "the feed's version is not a version"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1"})", "the feed has no installer address"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"http://downloads.nuvro.com/x.exe"})",
       "the feed's installer address \"http://downloads.nuvro.com/x.exe\" is not an https address"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":0})", "the feed's size is not a number of bytes from 1 to 512 MiB"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":-5})", "the feed's size is not a number of bytes from 1 to 512 MiB"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":"5"})", "the feed's size is not a number of bytes from 1 to 512 MiB"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":536870913})",
       "the feed's size is not a number of bytes from 1 to 512 MiB"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":5,"sha256":"abc"})", "the feed's sha256 is not 64 hex digits"},
      {R"({"channel":"stable","platform":"windows-x64","version":"1.1","url":"https://a/x.exe","size":5,"sha256":")" + hash_hex + R"(","expires":"2027-01-15"})",
       "the feed's expiry is not a UTC time (YYYY-MM-DDTHH:MM:SSZ)"},
      {feed_text(",\"rollout\":101"), "the feed's rollout is not a percentage from 0 to 100"},
      {R"({"platform":"windows-x64","version":"1.1"})", "the feed names no channel and platform"},
      {R"({"channel":"stable","platform":"","version":"1.1"})", "the feed names no channel and platform"},
      {feed_text(",\"rollout\":50.5"), "the feed's rollout is not a percentage from 0 to 100"},
  };
  for (const auto& [text, error] : cases) {
    auto feed = read_update_feed(text);
    ASSERT_FALSE(feed) << text.substr(0, 100);
    EXPECT_EQ(feed.error(), error) << text.substr(0, 100);
  }
}

TEST(UpdateFeed, OnlyHttpsOrLoopbackAddressesAreFetched) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://app.nuvro.com/desktop/windows-x64-stable.json", true},
      {"https://mirror.example.org:8443/nuvro.json", true},
      {"http://127.0.0.1:8080/feed.json", true},
      {"http://127.1.2.3/feed.json", true},
      {"http://localhost:9/feed.json", true},
      {"http://[::1]:9/feed.json", true},
      {"HTTPS://APP.NUVRO.COM/x", true},
      {"http://app.nuvro.com/feed.json", false},
      {"http://127.0.0.1.example.org/feed.json", false},
      {"http://0x7f000001.example/feed.json", false},
      {"https://user:secret@app.nuvro.com/feed.json", false},
      {"file:///C:/Users/Public/feed.json", false},
      {"file://server/share/feed.json", false},
      {"\\\\server\\share\\feed.json", false},
      {"ftp://app.nuvro.com/feed.json", false},
      {"C:\\feed.json", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(bool(check_update_address(address)), allowed) << address;
}

TEST(UpdateFeed, VersionsCompareByNumberNotByText) {
  EXPECT_TRUE(is_newer_version("1.10.0", "1.9.0"));
  EXPECT_TRUE(is_newer_version("1.0.0.1", "1.0.0"));
  EXPECT_TRUE(is_newer_version("2", "1.99.99.99"));
  EXPECT_FALSE(is_newer_version("1.0", "1.0.0.0"));
  EXPECT_FALSE(is_newer_version("0.9.9", "1.0.0"));
  EXPECT_FALSE(is_newer_version("1.1.0-beta", "1.0.0"));
  EXPECT_FALSE(is_newer_version("9.0.0", "not a version"));
  for (const char* wrong : {"", ".", "1.", ".1", "1..2", "+1", "1 .2", "1.2.3.4.5", "9999999999"})
    EXPECT_FALSE(parse_program_version(wrong)) << wrong;
}

TEST(UpdateFeed, TimesAreUtcToTheSecond) {
  for (const char* wrong : {"2027-02-30T00:00:00Z", "2027-01-15T24:00:00Z", "2027-01-15 09:30:00Z",
                            "2027-01-15T09:30:00+01:00", "2027-01-15T09:30:00.5Z", "2027-1-15T09:30:00Z"})
    EXPECT_FALSE(parse_utc_time(wrong)) << wrong;
  const auto time = parse_utc_time("2028-02-29T23:59:59Z");
  ASSERT_TRUE(time);
  EXPECT_EQ(format_utc_time(*time), "2028-02-29T23:59:59Z");
}

TEST(UpdateFeed, ASignatureNamesItsKeyAndCarriesSixtyFourBytes) {
  const std::string signature(128, 'F');
  auto read = read_feed_signature(R"({"key":"0123456789ABCDEF","signature":")" + signature + "\"}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->key_id, "0123456789abcdef");
  EXPECT_EQ(read->signature[63], 0xff);
  EXPECT_EQ(read_feed_signature(R"({"signature":")" + signature + "\"}").error(), "the feed's signature names no key");
  EXPECT_EQ(read_feed_signature(R"({"key":"0123456789abcdef","signature":"00"})").error(),
            "the feed's signature is not 128 hex digits");
  EXPECT_EQ(read_feed_signature(std::string(5000, ' ')).error(), "the feed's signature is longer than 4096 bytes");
}

TEST(UpdateFeed, AVerifiedFeedIsJudgedForThisCopy) {
  auto feed = *read_update_feed(feed_text(",\"rollout\":30"));
  const auto now = *parse_utc_time("2027-01-01T00:00:00Z");
  const std::vector<std::string> none, failed{"1.1.0"};
  using Kind = UpdateVerdict::Kind;
  const struct {
    std::string running;
    std::chrono::sys_seconds at;
    std::uint32_t bucket;
    const std::vector<std::string>* failed;
    Kind kind;
    std::string reason;
  } cases[] = {
      {"1.0.0", now, 29, &none, Kind::offered, "1.1.0 is offered"},
      {"1.0.0", now, 30, &none, Kind::outside_rollout, "1.1.0 is offered to 30% of copies, not yet to this one"},
      {"1.0.0", now, 129, &none, Kind::offered, "1.1.0 is offered"},  // 129 % 100
      {"1.1.0", now, 0, &none, Kind::up_to_date, "up to date (1.1.0; the feed offers 1.1.0)"},
      {"1.2.0", now, 0, &none, Kind::up_to_date, "up to date (1.2.0; the feed offers 1.1.0)"},
      {"1.0.0", feed.expires, 0, &none, Kind::expired, "the feed expired at 2027-01-15T09:30:00Z"},
      {"1.0.0", feed.expires - 1s, 0, &failed, Kind::failed_before, "1.1.0 failed to install before and is not tried again"},
  };
  for (const auto& test : cases) {
    const auto id = id_in_bucket(test.bucket);
    const auto verdict =
        judge_update_feed(feed, UpdateCopy{"stable", "windows-x64", test.running, id, *test.failed}, test.at);
    EXPECT_EQ(verdict.kind, test.kind) << test.reason;
    EXPECT_EQ(verdict.reason, test.reason);
  }
  const auto judge = [&](std::uint32_t bucket) {
    const auto id = id_in_bucket(bucket);
    return judge_update_feed(feed, UpdateCopy{"stable", "windows-x64", "1.0.0", id, none}, now).kind;
  };
  feed.expires = *parse_utc_time("9999-12-31T23:59:59Z");
  EXPECT_EQ(judge(0), Kind::offered);
  feed.rollout = 0;
  EXPECT_EQ(judge(0), Kind::outside_rollout);
  feed.rollout = 100;
  EXPECT_EQ(judge(99), Kind::offered);
  // A feed is for one channel and one platform, whatever address it was served at.
  feed.channel = "beta";
  EXPECT_EQ(judge(0), Kind::other_channel);
  feed.channel = "stable";
  feed.platform = "windows-arm64";
  EXPECT_EQ(judge(0), Kind::other_channel);
}

TEST(UpdateRecord, WhatIsWrittenIsReadBackAndAnythingElseIsAnEmptyRecord) {
  UpdateRecord record;
  record.stage = UpdateRecord::Stage::installing;
  record.version = "1.1.0";
  record.size = 1234;
  record.sha256.fill(0x5c);
  record.failed_versions = {"1.0.5"};
  const UpdateRecord read = read_update_record(write_update_record(record));
  EXPECT_EQ(read.stage, UpdateRecord::Stage::installing);
  EXPECT_EQ(read.version, "1.1.0");
  EXPECT_EQ(read.installer(), std::filesystem::path("1.1.0") / "Nuvro-1.1.0-setup.exe");
  EXPECT_EQ(read.attempts, 0);
  EXPECT_EQ(read.size, 1234u);
  EXPECT_EQ(read.sha256, record.sha256);
  EXPECT_EQ(read.failed_versions, record.failed_versions);

  // A version that is no version cannot name a file elsewhere ("..\..\x").
  for (const char* text : {"", "{", "[]", R"({"stage":"staged","version":"..\\..\\x","size":1,"sha256":"00"})",
                           R"({"stage":"running","version":"1.1.0","size":1,"sha256":"00"})"}) {
    const UpdateRecord empty = read_update_record(text);
    EXPECT_EQ(empty.stage, UpdateRecord::Stage::none) << text;
    EXPECT_TRUE(empty.installer().empty()) << text;
  }
  // The failed versions survive a record whose staged part is unreadable.
  EXPECT_EQ(read_update_record(R"({"failed":["1.1.0","x"],"stage":"staged"})").failed_versions,
            std::vector<std::string>{"1.1.0"});
}
