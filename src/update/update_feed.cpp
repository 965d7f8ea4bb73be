/*
 * Turns the text of an update feed and its signature into checked values, and decides what a feed
 * means for one copy of the program. The signature is only decoded here, not verified, so a caller
 * must do as check_once does: read_feed_signature first, then the platform's verification over the
 * raw feed text, and only then read_update_feed and judge_update_feed. The version helpers also
 * serve the update record and the updater, which compare versions through them and not as text.
 * The functions share no state, and malformed input comes back as a Failure, an empty optional or
 * false.
 */
#include "update/update_feed.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cstdio>

#include "base/text.hpp"
#include "base/web_address.hpp"

namespace nuvro {
namespace json = boost::json;

namespace {

// The size is tested before parsing, so an overlong text costs no parsing work. The error_code
// overload reports bad syntax without throwing, and `what` names the document in the message.
Result<json::object> read_object(std::string_view text, std::size_t limit, std::string_view what) {
  if (text.size() > limit)
    return Failure{concat({what, " is longer than ", std::to_string(limit), " bytes"})};
  boost::system::error_code error;
  json::value value = json::parse(text, error);
  if (error || !value.is_object()) return Failure{concat({what, " is not a JSON object"})};
  return std::move(value.as_object());
}

// Null stands both for a missing field and for one that is not a string, so callers need a single
// test. The pointer leads into `object` and is valid only as long as that lives unchanged.
const json::string* string_field(const json::object& object, std::string_view name) {
  const json::value* value = object.if_contains(name);
  return value ? value->if_string() : nullptr;
}

// The test for digits and dots keeps a name such as 127.example.com from passing as loopback by
// its prefix alone.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The URL reader writes IPv4 hosts in their dotted form: 127.0.0.0/8.
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

// Splits at the dots and always gives four numbers, so that two results can be compared as
// vectors. An empty text, "1..2" and "1." all fail through an empty part.
std::optional<std::vector<std::uint32_t>> parse_program_version(std::string_view text) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Digits only: no sign, no space, no empty part; leading zeros are read as the number.
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    std::uint32_t number = 0;
    // The result needs no check: the part is all digits and at most nine long, so the largest
    // value, 999999999, fits 32 bits.
    std::from_chars(part.data(), part.data() + part.size(), number);
    parts.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts.size() > 4) return std::nullopt;
  parts.resize(4, 0);  // "1.2" is "1.2.0.0"
  return parts;
}

// Vectors compare part by part as numbers: "1.10" beats "1.9" because 10 > 9, where a comparison
// of text would say the opposite.
bool is_newer_version(std::string_view offered, std::string_view running) {
  const auto a = parse_program_version(offered), b = parse_program_version(running);
  return a && b && *a > *b;
}

bool same_version(std::string_view a, std::string_view b) {
  const auto first = parse_program_version(a), second = parse_program_version(b);
  return first && second && *first == *second;
}

// Judges the parsed address, not the raw text. Credentials are refused before the scheme is looked
// at, so https does not excuse them.
Status<std::string> check_update_address(std::string_view address) {
  const auto parsed = WebAddress::parse(address);
  if (!parsed) return Failure{concat({quoted_for_log(address), " is not an address"})};
  if (!parsed->username().empty() || !parsed->password().empty())
    return Failure{concat({quoted_for_log(address), " carries a user name or password"})};
  if (parsed->scheme() == "https" && !parsed->host().empty()) return Done{};
  // Plain http passes only for this computer itself; for other hosts it falls through to the
  // failure below.
  if (parsed->scheme() == "http" && is_loopback_host(parsed->host())) return Done{};
  return Failure{concat({quoted_for_log(address), " is not an https address"})};
}

std::optional<std::chrono::sys_seconds> parse_utc_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Reads exactly `size` digits at a fixed place. The length test above keeps each index inside
  // the text, and a sign or space gives nothing.
  const auto number = [&](std::size_t at, std::size_t size) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + size; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
             minute = number(14, 2), second = number(17, 2);
  // Seconds end at 59, so a leap second written as :60 is refused.
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  // Month and day are checked together with the year here: 2027-02-29 is refused, 2028-02-29 is
  // accepted.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

std::string format_utc_time(std::chrono::sys_seconds time) {
  // Rounding down, not toward zero, keeps the time of day positive for moments before 1970 as
  // well.
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{time - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                int(clock.seconds().count()));
  return text;
}

// Fields are checked one after another and the first wrong one ends the reading, so a caller gets
// either a complete feed or an error. Fields not asked for here are ignored.
Result<UpdateFeed> read_update_feed(std::string_view text) {
  auto object = read_object(text, update_feed_limit, "the feed");
  if (!object) return Failure{object.error()};
  UpdateFeed feed;

  const json::string* channel = string_field(*object, "channel");
  const json::string* platform = string_field(*object, "platform");
  if (!channel || channel->empty() || !platform || platform->empty())
    return Failure{std::string("the feed names no channel and platform")};
  feed.channel = std::string(*channel);
  feed.platform = std::string(*platform);

  const json::string* version = string_field(*object, "version");
  if (!version || !parse_program_version(*version)) return Failure{std::string("the feed's version is not a version")};
  feed.version = std::string(*version);

  const json::string* address = string_field(*object, "url");
  if (!address) return Failure{std::string("the feed has no installer address")};
  // The check gives only a status, so the address is parsed again below to get its normalised
  // form.
  if (auto checked = check_update_address(*address); !checked)
    return Failure{concat({"the feed's installer address ", checked.error()})};
  // A fragment is the browser's own; it is never sent, so it is dropped here.
  const auto parsed = WebAddress::parse(*address);
  if (!parsed) return Failure{std::string("the feed's installer address is not an address")};
  const std::string href = parsed->href();
  feed.installer_address = href.substr(0, href.find('#'));

  const json::value* size = object->if_contains("size");
  // Zero stands for "no usable size". Boost.JSON holds an integer as int64 when it fits and as
  // uint64 only above that; a negative number, a string or a fraction such as 1.5 leaves the zero
  // and is refused.
  std::uint64_t size_number = 0;
  if (size && size->is_int64() && size->as_int64() > 0) size_number = static_cast<std::uint64_t>(size->as_int64());
  if (size && size->is_uint64()) size_number = size->as_uint64();
  if (size_number == 0 || size_number > update_installer_limit)
    return Failure{std::string("the feed's size is not a number of bytes from 1 to 512 MiB")};
  feed.size = size_number;

  const json::string* sha256 = string_field(*object, "sha256");
  if (!sha256 || !from_hex(*sha256, feed.sha256)) return Failure{std::string("the feed's sha256 is not 64 hex digits")};

  const json::string* expires = string_field(*object, "expires");
  // A missing expiry and a malformed one are the same error: no feed is accepted without an end.
  const auto expiry = expires ? parse_utc_time(*expires) : std::nullopt;
  if (!expiry) return Failure{std::string("the feed's expiry is not a UTC time (YYYY-MM-DDTHH:MM:SSZ)")};
  feed.expires = *expiry;

  // The field may be absent, which leaves the default of 100, but a present one must be a whole
  // number in range. The kind is tested first because as_int64 throws on another kind.
  if (const json::value* rollout = object->if_contains("rollout")) {
    if (!rollout->is_int64() || rollout->as_int64() < 0 || rollout->as_int64() > 100)
      return Failure{std::string("the feed's rollout is not a percentage from 0 to 100")};
    feed.rollout = static_cast<int>(rollout->as_int64());
  }
  return feed;
}

Result<FeedSignature> read_feed_signature(std::string_view text) {
  auto object = read_object(text, feed_signature_limit, "the feed's signature");
  if (!object) return Failure{object.error()};
  FeedSignature signature;
  std::array<std::uint8_t, 8> key_id{};
  const json::string* key = string_field(*object, "key");
  if (!key || !from_hex(*key, key_id)) return Failure{std::string("the feed's signature names no key")};
  // Decoded and encoded again, so key_id has the spelling to_hex gives and not whatever the text
  // used.
  signature.key_id = to_hex(key_id);
  const json::string* value = string_field(*object, "signature");
  if (!value || !from_hex(*value, signature.signature))
    return Failure{std::string("the feed's signature is not 128 hex digits")};
  return signature;
}

bool inside_rollout(std::span<const std::uint8_t, 16> installation_id, int percent) {
  // The first four bytes form a big-endian number. For 00 00 01 05 it is 261, which is bucket 61:
  // outside at 61 percent, inside at 62. Raising the percentage only adds copies; 0 admits none
  // and 100 admits all.
  const std::uint32_t number = std::uint32_t{installation_id[0]} << 24 | std::uint32_t{installation_id[1]} << 16 |
                               std::uint32_t{installation_id[2]} << 8 | installation_id[3];
  return static_cast<int>(number % 100) < percent;
}

// The first test that applies decides, so the order shapes the reason that is logged: an expired
// feed is reported as expired even when it offers nothing newer. The caller passes `now`, so the
// verdict follows from the arguments alone.
UpdateVerdict judge_update_feed(const UpdateFeed& feed, const UpdateCopy& copy,
                                std::chrono::system_clock::time_point now) {
  using Kind = UpdateVerdict::Kind;
  const std::string_view running_version = copy.running_version;
  // A feed signed for another channel or platform, served at this one's address, is not this
  // copy's, however well signed.
  if (feed.channel != copy.channel || feed.platform != copy.platform)
    return {Kind::other_channel, concat({"the feed is for ", quoted_for_log(feed.platform), " ", quoted_for_log(feed.channel),
                                         ", not for ", std::string(copy.platform), " ", std::string(copy.channel)})};
  // An old feed replayed by whoever sits between the copy and the server holds copies back only
  // until it expires.
  // Compared in seconds: an expiry as far off as the year 9999 is beyond what nanoseconds hold.
  if (std::chrono::floor<std::chrono::seconds>(now) >= feed.expires)
    return {Kind::expired, "the feed expired at " + format_utc_time(feed.expires)};
  // Equal and older versions end here, so a feed cannot take a copy back. So does a running
  // version that does not parse, since is_newer_version is then false.
  if (!is_newer_version(feed.version, running_version))
    return {Kind::up_to_date, concat({"up to date (", std::string(running_version), "; the feed offers ", feed.version, ")"})};
  // Compared by number, so a recorded "1.1" also rules out a feed's "1.1.0".
  for (const std::string& failed : copy.failed_versions)
    if (same_version(failed, feed.version))
      return {Kind::failed_before, concat({feed.version, " failed to install before and is not tried again"})};
  if (!inside_rollout(copy.installation_id, feed.rollout))
    return {Kind::outside_rollout,
            concat({feed.version, " is offered to ", std::to_string(feed.rollout), "% of copies, not yet to this one"})};
  return {Kind::offered, concat({feed.version, " is offered"})};
}

}  // namespace nuvro
