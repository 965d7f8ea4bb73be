#pragma once

#include "base/append_file.hpp"

namespace nuvro::windows_platform {

// The files of the log on Windows: opened for appending (FILE_APPEND_DATA, so that every write
// lands at the end) with FILE_FLAG_OPEN_REPARSE_POINT, so that a symbolic link or junction at the
// name is opened as itself and refused, never followed; disk files only. Other programs, other
// copies of Nuvro among them, may read, write, and rename a file while it is open. Files are told
// apart by volume serial number and file index. A named mutex of the session, named after the
// folder, is the turn-over lock, and each line is appended under it too.
class WindowsLogFiles final : public AppendFileSystem {
 public:
  Result<std::unique_ptr<AppendFile>, std::error_code> open(const std::filesystem::path& file) override;
  std::optional<FileIdentity> identity_at(const std::filesystem::path& file) override;
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::unique_ptr<TurnOverLock> lock_turn_over(const std::filesystem::path& folder) override;
};

}  // namespace nuvro::windows_platform
