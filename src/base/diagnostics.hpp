#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace nuvro {

// Where the program's diagnostic lines go. A line is written whole, whichever thread writes it,
// so that lines of several threads never run into each other.
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // A line for standard error (and the log, where there is one); `line` without its line break.
  virtual void write_line(std::string_view line) = 0;
  // A line for the log only: what support reads, never shown on standard error.
  virtual void log_line(std::string_view) {}
};

// Lines written to a stream (a test's string stream) under a lock; the log's own lines to a second
// one where there is one.
class StreamDiagnostics final : public Diagnostics {
 public:
  explicit StreamDiagnostics(std::ostream& stream, std::ostream* log_only = nullptr)
      : stream_(stream), log_only_(log_only) {}
  void write_line(std::string_view line) override { write(stream_, line); }
  void log_line(std::string_view line) override {
    if (log_only_) write(*log_only_, line);
  }

 private:
  void write(std::ostream& stream, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::lock_guard lock(mutex_);
    stream.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    stream.flush();
  }

  std::mutex mutex_;
  std::ostream& stream_;
  std::ostream* log_only_;
};

}  // namespace nuvro
