#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace nuvro {

// Which file an open file or a name is, as the system tells files apart: the volume and the
// file's number on it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file opened for appending. Each `append` is one write of the whole text, so that what was
// written before a crash is on disk and lines of two writers never interleave.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual Status<std::error_code> append(std::string_view text) = 0;
  // What the file holds now, what other programs appended included; nothing when the system
  // cannot tell.
  virtual std::optional<std::uint64_t> size() const = 0;
  virtual std::optional<FileIdentity> identity() const = 0;
};

// Held while a log is turned over; let go when it goes.
class TurnOverLock {
 public:
  virtual ~TurnOverLock() = default;
};

// What a log needs of the file system, for files that several copies of the program write at
// once. Each platform layer has its own.
class AppendFileSystem {
 public:
  virtual ~AppendFileSystem() = default;
  // Opens (creating it when missing) a file for appending, without following a link at its name
  // and without waiting for anything: a link, a folder, a pipe or a device there is refused.
  virtual Result<std::unique_ptr<AppendFile>, std::error_code> open(const std::filesystem::path& file) = 0;
  // What is at `file` now, the link itself where a link is; nothing when nothing is there.
  virtual std::optional<FileIdentity> identity_at(const std::filesystem::path& file) = 0;
  // Gives `from` the name `to`, replacing a file there, while others may have it open.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // The lock under which every copy of the program turns the log in `folder` over; nothing when
  // it could not be had in a moment (another copy holds it too long).
  virtual std::unique_ptr<TurnOverLock> lock_turn_over(const std::filesystem::path& folder) = 0;
};

}  // namespace nuvro
