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

// Lines written to a stream (a test's string stream) under a lock.
class StreamDiagnostics final : public Diagnostics {
 public:
  explicit StreamDiagnostics(std::ostream& stream) : stream_(stream) {}
  void write_line(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::lock_guard lock(mutex_);
    stream_.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    stream_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& stream_;
};

}  // namespace nuvro
