#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/append_file.hpp"
#include "base/result.hpp"

namespace nuvro {

// The program's log: "nuvro.log" in its folder, one line per write, each with the time (UTC) it
// was written. Before a line would take the file past its limit, the file becomes
// "nuvro.previous.log" (replacing the one before) and a new one is started, so the log never holds
// more than twice the limit. Every copy of the program writes the same log: the size is the
// file's own (what the others wrote counts), the turn-over happens under a lock they all take, and
// a copy whose file another turned over goes on in the new one. When the file cannot be turned
// over (the previous file's name is taken by a folder, another program holds the file), lines are
// left out rather than let the log grow. Not safe for two threads at once: its owner writes under
// a lock.
class LogFile {
 public:
  // The program's log folder: "logs" in the program's data folder ("<local app data>/<identifier>").
  static std::filesystem::path folder_of(const std::filesystem::path& program_data_folder) {
    return program_data_folder / "logs";
  }

  static constexpr std::uint64_t default_limit_bytes = 1024 * 1024;
  static constexpr std::string_view file_name = "nuvro.log";
  static constexpr std::string_view previous_file_name = "nuvro.previous.log";

  // Opens the log in `folder`, making the folder when missing; `files` outlives the log.
  static Result<std::unique_ptr<LogFile>> open(const std::filesystem::path& folder, AppendFileSystem& files,
                                               std::uint64_t limit_bytes = default_limit_bytes);

  // How a line went: written; left out, as the log is full and cannot be turned over now (a
  // later line may find it turned over); or not written, as writing failed (the disk is full).
  enum class Outcome { written, full, failed };
  struct Written {
    Outcome outcome = Outcome::written;
    std::error_code error;
  };
  Written write_line(std::string_view line, std::chrono::system_clock::time_point when);
  // Writes the run's start line, which then also begins every later file of the log this run
  // writes in (after a turn-over, its own or another copy's), with its time: a file never holds
  // lines of a run whose start it does not say.
  Written write_start_line(std::string_view line, std::chrono::system_clock::time_point when);
  const std::filesystem::path& path() const { return path_; }

 private:
  LogFile(std::filesystem::path folder, AppendFileSystem& files, std::uint64_t limit_bytes,
          std::unique_ptr<AppendFile> file);
  // The file at the log's name, when the one open is no longer it (another copy turned it over).
  std::error_code follow_name();
  Status<std::error_code> turn_over(std::size_t needed);
  // Appends `stamped` (whole lines with their times), after the start line where this file does
  // not have it yet, in one write.
  Written write(const std::string& stamped);
  bool start_line_missing() const;

  std::filesystem::path folder_;
  std::filesystem::path path_;
  AppendFileSystem& files_;
  std::uint64_t limit_bytes_;
  std::unique_ptr<AppendFile> file_;
  std::string start_line_;           // stamped, with its line end; empty until written
  bool start_line_written_ = false;  // in the file at start_file_
  std::optional<FileIdentity> start_file_;
};

// "2026-12-16T16:45:39.123Z"
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace nuvro
