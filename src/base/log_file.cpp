/*
 * Appends time-stamped lines to one file and turns it over when the next line would pass the
 * limit. `open` makes the folder and opens the file before a LogFile exists, so a new one starts
 * with a file to write to. write_line keeps its own count of the size, beginning with the size at
 * opening, and start_new_file uses the kept opener to begin again. If that reopening fails there
 * is no file left, and each later write_line returns a failure.
 */
#include "base/log_file.hpp"

#include <cstdio>

namespace nuvro {

Result<std::unique_ptr<LogFile>> LogFile::open(const std::filesystem::path& folder, AppendFileOpener opener,
                                               std::uint64_t limit_bytes) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return Failure{folder.string() + ": " + made.message()};
  auto file = opener(folder / file_name);
  if (!file) return Failure{(folder / file_name).string() + ": " + file.error().message()};
  return std::unique_ptr<LogFile>(new LogFile(folder, std::move(opener), limit_bytes, std::move(*file)));
}

// Members are initialised in the order they are declared, so path_ and size_ can read folder_ and
// file_, which have already taken over the moved parameters.
LogFile::LogFile(std::filesystem::path folder, AppendFileOpener opener, std::uint64_t limit_bytes,
                 std::unique_ptr<AppendFile> file)
    : folder_(std::move(folder)),
      path_(folder_ / file_name),
      opener_(std::move(opener)),
      limit_bytes_(limit_bytes),
      file_(std::move(file)),
      size_(file_->size_when_opened()) {}

Status<std::error_code> LogFile::write_line(std::string_view line, std::chrono::system_clock::time_point when) {
  std::string whole = utc_timestamp(when);
  whole.reserve(whole.size() + 1 + line.size() + 1);
  whole.push_back(' ');
  whole.append(line).push_back('\n');
  // An empty file is not turned over, so a line longer than the limit is still written whole. With
  // a limit of 100 and 80 bytes in the file, 20 more stay and 21 start a new file.
  if (size_ > 0 && size_ + whole.size() > limit_bytes_) start_new_file();
  if (!file_) return Failure{std::make_error_code(std::errc::bad_file_descriptor)};
  auto written = file_->append(whole);
  if (written) size_ += whole.size();
  return written;
}

// The current file becomes the previous one. When it cannot be renamed (another program holds it
// open without letting it be renamed), writing goes on in the same file for another limit's worth.
void LogFile::start_new_file() {
  // The file is let go before the rename, as Windows can refuse to rename one that is open.
  file_.reset();
  std::error_code renamed;
  std::filesystem::rename(path_, folder_ / previous_file_name, renamed);
  auto reopened = opener_(path_);
  file_ = reopened ? std::move(*reopened) : nullptr;
  size_ = 0;
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounding down to the day, not towards zero, keeps the time of day from being negative for
  // moments before 1970.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(when - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace nuvro
