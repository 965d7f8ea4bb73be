#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/update_feed.hpp"

namespace nuvro {

// How this copy of the program came to be where it is; only the per-user installation made by the
// installer updates itself.
enum class InstallationKind { per_user, per_machine, elsewhere };

// An administrator's policy for updates.
struct UpdatePolicy {
  bool enabled = true;                       // false: no request is made at all
  std::optional<std::string> feed_address;  // a mirror's feed instead of the built-in one
  // Only versions that begin so are taken ("1.4." keeps the 1.4 line): the administrator manages
  // which version line the computers stay on.
  std::optional<std::string> target_version_prefix = std::nullopt;
};

// Takes each piece of an answer's body as it arrives; an error stops the transfer with it.
using BodySink = std::function<Status<std::string>(std::span<const std::uint8_t>)>;

// SHA-256 over bytes handed in piece by piece. `finish` fails when the system could not compute
// it: never a digest of something else.
class Sha256Hash {
 public:
  virtual ~Sha256Hash() = default;
  virtual void add(std::span<const std::uint8_t> bytes) = 0;
  virtual Result<Sha256Digest> finish() = 0;
};

// A file opened once so that nobody can change, replace or delete it while it is open; read
// through the same handle that keeps it. `read` gives 0 at the end.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

// What the updater asks of the system it runs on. Everything else (the feed, the record, what is
// verified and when, what the log says) is the updater's own.
class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;

  // "windows-x64": the platform a feed must name.
  virtual std::string_view platform_name() const = 0;
  virtual InstallationKind installation_kind() = 0;
  virtual UpdatePolicy policy() = 0;
  virtual Status<std::string> fill_random(std::span<std::uint8_t> bytes) = 0;
  virtual std::chrono::system_clock::time_point now() = 0;

  // The body of `address` into `sink`, refused (with what was found) when the answer is not 200,
  // longer than `limit`, or redirected to an address `check_update_address` does not allow.
  virtual Status<std::string> fetch(std::string_view address, std::uint64_t limit, const BodySink& sink) = 0;
  // From another thread: what is under way fails at once, and so does every later fetch.
  virtual void cancel_fetches() = 0;
  // Whether `signature` is a valid signature over `feed` by a key compiled into the program.
  virtual Status<std::string> verify_feed_signature(const FeedSignature& signature, std::string_view feed) = 0;
  // Nothing when the system's hashing is not available.
  virtual std::unique_ptr<Sha256Hash> start_sha256() = 0;

  virtual Result<std::unique_ptr<HeldFile>> hold_file(const std::filesystem::path& path) = 0;
  // The installer's signature is valid and by the running program's publisher; what holds comes
  // with a note for the log (empty, or what could not be checked).
  virtual Result<std::string> check_publisher(const std::filesystem::path& installer) = 0;
  // The program runs with more rights than the user's own desktop (started as administrator).
  virtual bool running_elevated() = 0;
  // Another copy of the program is running now.
  virtual bool other_copies_running() = 0;
  // An installer started by an earlier run is still at work.
  virtual bool installer_running() = 0;
  // Starts `installer` to update in place; with `restart` it starts the program again at its end.
  // What tells `installer_running` is made before the installer starts, so that there is no moment
  // in which a start could take a running installer for an ended one. The installer names
  // `attempt` in what it says at its end, so that an older word is never taken for this attempt's.
  virtual Status<std::string> start_installer(const std::filesystem::path& installer, bool restart, int attempt) = 0;
};

}  // namespace nuvro
