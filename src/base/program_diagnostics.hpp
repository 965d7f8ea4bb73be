#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "base/diagnostics.hpp"
#include "base/log_file.hpp"

namespace nuvro {

// The program's diagnostics: every line to standard error and to the log file, each line whole
// under one lock. Lines written before the log is opened wait (up to a bound) and follow the log's
// first line. A log that can no longer be written is given up, and a full one that cannot be
// turned over leaves lines out; standard error says so once and goes on.
class ProgramDiagnostics final : public Diagnostics {
 public:
  static constexpr std::size_t max_waiting_lines = 256;

  explicit ProgramDiagnostics(std::ostream& errors) : errors_(errors) {}

  void write_line(std::string_view line) override;
  void log_line(std::string_view line) override;

  // From now on lines go to `log` too, `first_line` before any other; no log (it could not be
  // opened): lines go to standard error only.
  void open_log(std::unique_ptr<LogFile> log, std::string_view first_line);

 private:
  void to_log(std::string_view line, bool start_line = false);
  // A line on standard error.
  void say(std::string_view line);

  std::mutex mutex_;
  std::ostream& errors_;
  std::unique_ptr<LogFile> log_;
  std::deque<std::string> waiting_;
  bool log_given_up_ = false;
  bool said_full_ = false;
};

}  // namespace nuvro
