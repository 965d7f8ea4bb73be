#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace nuvro {

// The update feed of a release channel, as tools/release writes it:
//   {"channel": "stable", "platform": "windows-x64", "version": "1.1.0",
//    "url": "https://.../Nuvro-1.1.0-setup.exe", "size": 1234567, "sha256": "<64 hex digits>",
//    "expires": "2027-01-15T09:30:00Z", "rollout": 100}
// and beside it, in "<feed address>.sig", the signature over the feed's exact bytes:
//   {"key": "<16 hex digits>", "signature": "<128 hex digits>"}
// (ECDSA over P-256 with SHA-256; the signature is r then s, 32 bytes each, the key id the first 8
// bytes of the SHA-256 of the public key's X then Y).
inline constexpr std::size_t update_feed_limit = std::size_t{64} * 1024;
inline constexpr std::size_t feed_signature_limit = std::size_t{4} * 1024;
inline constexpr std::uint64_t update_installer_limit = std::uint64_t{512} * 1024 * 1024;

using Sha256Digest = std::array<std::uint8_t, 32>;

struct UpdateFeed {
  std::string channel;   // the release channel and the platform the feed was signed for
  std::string platform;
  std::string version;
  std::string installer_address;
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  std::chrono::sys_seconds expires{};
  int rollout = 100;
};

// The feed's fields, each checked for its form (the address as `check_update_address` wants it,
// without any fragment, the size within 1 byte to 512 MiB); the error names the field that is wrong.
Result<UpdateFeed> read_update_feed(std::string_view text);

struct FeedSignature {
  std::string key_id;
  std::array<std::uint8_t, 64> signature{};
};
Result<FeedSignature> read_feed_signature(std::string_view text);

// A program version as Windows numbers them: one to four dotted decimal parts ("1.2.3").
std::optional<std::vector<std::uint32_t>> parse_program_version(std::string_view text);
// Whether `offered` is a later version than `running`; never when either is no version.
bool is_newer_version(std::string_view offered, std::string_view running);

// An address updates may be fetched from: https, or http to a loopback address (127.0.0.0/8, [::1],
// localhost); never file:, a UNC path or anything else. The error says why not.
Status<std::string> check_update_address(std::string_view address);

// "2027-01-15T09:30:00Z" (UTC, to the second); nothing for any other form.
std::optional<std::chrono::sys_seconds> parse_utc_time(std::string_view text);
std::string format_utc_time(std::chrono::sys_seconds time);

// Whether a copy with this installation id is among the first `percent` of copies. The id's
// first four bytes place it in one of 100 buckets, the same for every release.
bool inside_rollout(std::span<const std::uint8_t, 16> installation_id, int percent);

// This copy, as a feed is judged for it.
struct UpdateCopy {
  std::string_view channel;   // "stable"
  std::string_view platform;  // "windows-x64"
  std::string_view running_version;
  std::span<const std::uint8_t, 16> installation_id;
  std::span<const std::string> failed_versions;  // compared by number
};

// What a verified feed means for this copy.
struct UpdateVerdict {
  enum class Kind { offered, up_to_date, expired, outside_rollout, failed_before, other_channel };
  Kind kind;
  std::string reason;  // for the log: "1.1.0 is offered", "the feed expired at ..."
};
UpdateVerdict judge_update_feed(const UpdateFeed& feed, const UpdateCopy& copy,
                                std::chrono::system_clock::time_point now);

// Whether two versions are the same number ("1.1" and "1.1.0.0" are).
bool same_version(std::string_view a, std::string_view b);

}  // namespace nuvro
