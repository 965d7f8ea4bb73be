/*
 * Opens a regular file for appending and wraps its descriptor in an object that owns it and closes
 * it when destroyed. Errors from the system calls come back as error codes, not exceptions.
 */
#include "platform/linux/log_file_opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nuvro::linux_platform {
namespace {

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~PosixAppendFile() override { ::close(descriptor_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  Status<std::error_code> append(std::string_view text) override {
    // A write may take only part of the text: if 60 of 100 bytes go out, the next pass sends the
    // remaining 40. After a failure, the part already written stays in the file.
    while (!text.empty()) {
      const ssize_t written = ::write(descriptor_, text.data(), text.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return Failure{std::error_code(errno, std::generic_category())};
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return Done{};
  }
  // Fixed at opening: appends do not change it, so a caller tracking the current size must add
  // what it wrote.
  std::uint64_t size_when_opened() const override { return size_; }

 private:
  int descriptor_;
  std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>, std::error_code> open_append_file(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return Failure{std::error_code(errno, std::generic_category())};
  struct stat status {};
  // An opened device, for example, is turned away with EINVAL, since only a regular file has a
  // meaningful size to report.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
    ::close(descriptor);
    return Failure{std::error_code(error, std::generic_category())};
  }
  return std::unique_ptr<AppendFile>(
      std::make_unique<PosixAppendFile>(descriptor, static_cast<std::uint64_t>(status.st_size)));
}

}  // namespace nuvro::linux_platform
