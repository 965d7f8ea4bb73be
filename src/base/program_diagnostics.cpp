/*
 * Sends lines to the error stream, the log or both under one mutex. Until open_log is called,
 * lines for the log wait in memory; afterwards they go straight to it, until a failed write ends
 * logging for good.
 */
#include "base/program_diagnostics.hpp"

#include <chrono>

#include "base/utf8_path.hpp"

namespace nuvro {

void ProgramDiagnostics::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  say(line);
  to_log(line);
}

void ProgramDiagnostics::log_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  to_log(line);
}

void ProgramDiagnostics::open_log(std::unique_ptr<LogFile> log, std::string_view first_line) {
  std::lock_guard lock(mutex_);
  // Moved out first, because a failed write in to_log clears waiting_, which would break a loop
  // running over it.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (!log) {
    log_given_up_ = true;
    return;
  }
  log_ = std::move(log);
  to_log(first_line, true);
  for (const auto& line : waiting) to_log(line);
}

void ProgramDiagnostics::to_log(std::string_view line, bool start_line) {
  if (log_given_up_) return;
  if (!log_) {
    // Past the bound the newest lines are dropped, so the earliest ones are kept.
    if (waiting_.size() < max_waiting_lines) waiting_.emplace_back(line);
    return;
  }
  const auto now = std::chrono::system_clock::now();
  const LogFile::Written written = start_line ? log_->write_start_line(line, now) : log_->write_line(line, now);
  if (written.outcome == LogFile::Outcome::full && !said_full_) {
    said_full_ = true;
    say("nuvro: the log " + utf8_of(log_->path()) + " is full and cannot be turned over (" + written.error.message() +
        "); lines are left out of it until it can");
  } else if (written.outcome == LogFile::Outcome::failed) {
    // Uses say because write_line would lock the held mutex_ again. The log is released only
    // afterwards, as the message needs its path.
    say("nuvro: the log " + utf8_of(log_->path()) + " can no longer be written (" + written.error.message() +
        "); nothing more goes into it");
    log_given_up_ = true;
    log_.reset();
    waiting_.clear();
  }
}

void ProgramDiagnostics::say(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  errors_.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  errors_.flush();
}

}  // namespace nuvro
