/*
 * Appends time-stamped lines to a log that several processes may share. Each write first makes
 * sure that the open file is still the one at the log's name, then turns the log over if the text
 * would not fit, and last appends the text in one call, with the run's start line in front where
 * this file lacks it.
 */
#include "base/log_file.hpp"

#include <cstdio>

#include "base/utf8_path.hpp"

namespace nuvro {

Result<std::unique_ptr<LogFile>> LogFile::open(const std::filesystem::path& folder, AppendFileSystem& files,
                                               std::uint64_t limit_bytes) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return Failure{utf8_of(folder) + ": " + made.message()};
  auto file = files.open(folder / file_name);
  if (!file) return Failure{utf8_of(folder / file_name) + ": " + file.error().message()};
  return std::unique_ptr<LogFile>(new LogFile(folder, files, limit_bytes, std::move(*file)));
}

LogFile::LogFile(std::filesystem::path folder, AppendFileSystem& files, std::uint64_t limit_bytes,
                 std::unique_ptr<AppendFile> file)
    : folder_(std::move(folder)),
      path_(folder_ / file_name),
      files_(files),
      limit_bytes_(limit_bytes),
      file_(std::move(file)) {}

namespace {

std::string stamped_line(std::string_view line, std::chrono::system_clock::time_point when) {
  std::string whole = utc_timestamp(when);
  whole.reserve(whole.size() + 1 + line.size() + 1);
  whole.push_back(' ');
  whole.append(line).push_back('\n');
  return whole;
}

}  // namespace

LogFile::Written LogFile::write_line(std::string_view line, std::chrono::system_clock::time_point when) {
  return write(stamped_line(line, when));
}

LogFile::Written LogFile::write_start_line(std::string_view line, std::chrono::system_clock::time_point when) {
  start_line_ = stamped_line(line, when);
  // Counts the new start line as missing from whatever file is open, so the empty write below
  // appends it alone. If that write fails, the flag stays false and a later line carries it.
  start_line_written_ = false;
  return write({});
}

bool LogFile::start_line_missing() const {
  return !start_line_.empty() && (!start_line_written_ || file_->identity() != start_file_);
}

LogFile::Written LogFile::write(const std::string& stamped) {
  if (const std::error_code followed = follow_name()) return {Outcome::failed, followed};
  const auto needed = [&] { return stamped.size() + (start_line_missing() ? start_line_.size() : 0); };
  const std::uint64_t size = file_->size().value_or(0);
  // An empty file is not turned over, so a text longer than the limit still gets in. With a limit
  // of 1000 and 950 bytes held, 50 more fit exactly and 51 cause a turn-over.
  if (size > 0 && size + needed() > limit_bytes_) {
    if (auto turned = turn_over(needed()); !turned) return {Outcome::full, turned.error()};
  }
  // Asked again, since a turn-over may just have opened a file without the start line.
  const bool with_start = start_line_missing();
  if (auto written = file_->append(with_start ? start_line_ + stamped : stamped); !written)
    return {Outcome::failed, written.error()};
  if (with_start) {
    start_line_written_ = true;
    start_file_ = file_->identity();
  }
  return {};
}

std::error_code LogFile::follow_name() {
  // An unknown identity leads to a reopen, as two empty optionals would compare equal and pass for
  // the same file.
  if (file_ && file_->identity() && files_.identity_at(path_) == file_->identity()) return {};
  auto reopened = files_.open(path_);
  if (!reopened) {
    file_.reset();
    return reopened.error();
  }
  file_ = std::move(*reopened);
  return {};
}

// The current file becomes the previous one, under the lock every copy takes; a copy that finds
// it turned over already goes on in the new file.
Status<std::error_code> LogFile::turn_over(std::size_t needed) {
  const auto lock = files_.lock_turn_over(folder_);
  if (!lock) return Failure{std::make_error_code(std::errc::device_or_resource_busy)};
  // Another copy may have turned the log over between the size check and the lock. Renaming at
  // once would replace the previous file with a nearly empty one, so the new file is tried first.
  if (files_.identity_at(path_) != file_->identity()) {
    if (const std::error_code followed = follow_name()) return Failure{followed};
    if (file_->size().value_or(0) + needed <= limit_bytes_) return Done{};
  }
  if (const std::error_code renamed = files_.rename(path_, folder_ / previous_file_name)) return Failure{renamed};
  if (const std::error_code followed = follow_name()) return Failure{followed};
  return Done{};
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  // floor rounds down before 1970 too, so the time of day stays non-negative.
  const hh_mm_ss time{floor<milliseconds>(when - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace nuvro
