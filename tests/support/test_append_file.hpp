#pragma once

#include <fstream>

#include "base/append_file.hpp"

namespace nuvro::testing {

// A file appended to through a standard stream, flushed at each append: enough for the core's
// tests, which do not look at links.
class StreamAppendFile final : public AppendFile {
 public:
  explicit StreamAppendFile(const std::filesystem::path& file)
      : size_(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0),
        stream_(file, std::ios::binary | std::ios::app) {}
  Status<std::error_code> append(std::string_view text) override {
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_.flush();
    if (!stream_) return Failure{std::make_error_code(std::errc::io_error)};
    return Done{};
  }
  std::uint64_t size_when_opened() const override { return size_; }

 private:
  std::uint64_t size_;
  std::ofstream stream_;
};

inline Result<std::unique_ptr<AppendFile>, std::error_code> open_stream_append_file(const std::filesystem::path& file) {
  return std::unique_ptr<AppendFile>(std::make_unique<StreamAppendFile>(file));
}

}  // namespace nuvro::testing
