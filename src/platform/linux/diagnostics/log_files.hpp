#pragma once

#include "base/append_file.hpp"

namespace nuvro::linux_platform {

// The files of the log on Linux: opened for appending with O_NOFOLLOW (a link at the name is
// refused) and O_NONBLOCK (a pipe at the name never holds the start up), regular files only,
// readable by their owner only, each append one write(2) in O_APPEND mode; files told apart by
// device and inode; the turn-over lock is flock(2) on the log's folder.
class LinuxLogFiles final : public AppendFileSystem {
 public:
  Result<std::unique_ptr<AppendFile>, std::error_code> open(const std::filesystem::path& file) override;
  std::optional<FileIdentity> identity_at(const std::filesystem::path& file) override;
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::unique_ptr<TurnOverLock> lock_turn_over(const std::filesystem::path& folder) override;
};

}  // namespace nuvro::linux_platform
