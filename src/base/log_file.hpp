#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/append_file.hpp"
#include "base/result.hpp"

namespace nuvro {

// The program's log: "nuvro.log" in its folder, one line per write, each with the time (UTC) it
// was written. Before a line would take the file past its limit, the file becomes
// "nuvro.previous.log" (replacing the one before) and a new one is started, so the log never holds
// more than twice the limit. Not safe for two threads at once: its owner writes under a lock.
class LogFile {
 public:
  static constexpr std::uint64_t default_limit_bytes = 1024 * 1024;
  static constexpr std::string_view file_name = "nuvro.log";
  static constexpr std::string_view previous_file_name = "nuvro.previous.log";

  // Opens the log in `folder`, making the folder when missing.
  static Result<std::unique_ptr<LogFile>> open(const std::filesystem::path& folder, AppendFileOpener opener,
                                               std::uint64_t limit_bytes = default_limit_bytes);

  Status<std::error_code> write_line(std::string_view line, std::chrono::system_clock::time_point when);
  const std::filesystem::path& path() const { return path_; }

 private:
  LogFile(std::filesystem::path folder, AppendFileOpener opener, std::uint64_t limit_bytes,
          std::unique_ptr<AppendFile> file);
  void start_new_file();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  AppendFileOpener opener_;
  std::uint64_t limit_bytes_;
  std::unique_ptr<AppendFile> file_;
  std::uint64_t size_ = 0;
};

// "2026-12-16T16:45:39.123Z"
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace nuvro
