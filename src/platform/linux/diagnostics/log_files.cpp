#include "platform/linux/diagnostics/log_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace nuvro::linux_platform {
namespace {

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int descriptor, FileIdentity identity) : descriptor_(descriptor), identity_(identity) {}
  ~PosixAppendFile() override { ::close(descriptor_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  Status<std::error_code> append(std::string_view text) override {
    const std::optional<std::uint64_t> before = size();
    std::size_t written_here = 0;
    while (written_here < text.size()) {
      const ssize_t written = ::write(descriptor_, text.data() + written_here, text.size() - written_here);
      if (written < 0) {
        if (errno == EINTR) continue;
        const std::error_code error(errno, std::generic_category());
        take_back(before, written_here);
        return Failure{error};
      }
      written_here += static_cast<std::size_t>(written);
    }
    return Done{};
  }
  std::optional<std::uint64_t> size() const override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  // A write that stopped part way (the disk filled) leaves no half line at the log's end: what it
  // wrote is cut off again, unless another copy has written since, whose line stays whole.
  void take_back(std::optional<std::uint64_t> before, std::size_t written_here) const {
    if (written_here == 0 || !before || size() != *before + written_here) return;
    while (::ftruncate(descriptor_, static_cast<off_t>(*before)) != 0 && errno == EINTR) {
    }
  }

  int descriptor_;
  FileIdentity identity_;
};

class FolderLock final : public TurnOverLock {
 public:
  explicit FolderLock(int descriptor) : descriptor_(descriptor) {}
  ~FolderLock() override { ::close(descriptor_); }  // closing lets the lock go
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>, std::error_code> LinuxLogFiles::open(const std::filesystem::path& file) {
  const int descriptor =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (descriptor < 0) return Failure{std::error_code(errno, std::generic_category())};
  struct stat status {};
  const bool read = ::fstat(descriptor, &status) == 0;
  if (!read || !S_ISREG(status.st_mode)) {
    const int error = read ? EINVAL : errno;
    ::close(descriptor);
    return Failure{std::error_code(error, std::generic_category())};
  }
  // A regular file never blocks; the flag only kept a pipe's open from waiting for a reader.
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<AppendFile>(std::make_unique<PosixAppendFile>(descriptor, identity_of(status)));
}

std::optional<FileIdentity> LinuxLogFiles::identity_at(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
  return identity_of(status);
}

std::error_code LinuxLogFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code renamed;
  std::filesystem::rename(from, to, renamed);
  return renamed;
}

std::unique_ptr<TurnOverLock> LinuxLogFiles::lock_turn_over(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  // Another copy holds it only while it renames and opens a file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::make_unique<FolderLock>(descriptor);
}

}  // namespace nuvro::linux_platform
