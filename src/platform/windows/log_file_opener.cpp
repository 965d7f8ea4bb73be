/*
 * Opens a log file for appending and wraps its handle as an AppendFile. open_append_file checks
 * the opened handle before handing it to HandleAppendFile, which closes it on destruction; the
 * refusals before that close it themselves.
 */
#include "platform/windows/log_file_opener.hpp"

#include <windows.h>

#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {
namespace {

class HandleAppendFile final : public AppendFile {
 public:
  HandleAppendFile(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  ~HandleAppendFile() override { CloseHandle(file_); }
  HandleAppendFile(const HandleAppendFile&) = delete;
  HandleAppendFile& operator=(const HandleAppendFile&) = delete;

  Status<std::error_code> append(std::string_view text) override {
    while (!text.empty()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit length, so text goes out in pieces of at most 1 GiB: 2.5 GiB
      // takes at least three writes.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
      // A failure part-way leaves the earlier pieces in the file.
      if (!WriteFile(file_, text.data(), chunk, &written, nullptr)) return Failure{last_windows_error()};
      text.remove_prefix(written);
    }
    return Done{};
  }
  std::uint64_t size_when_opened() const override { return size_; }

 private:
  HANDLE file_;
  std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>, std::error_code> open_append_file(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure{last_windows_error()};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    // Read before CloseHandle, which may replace the thread's last error.
    const auto error = last_windows_error();
    CloseHandle(handle);
    return Failure{error};
  }
  // The attributes come from the open handle, so a rename after opening cannot change what is
  // checked.
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(handle);
    return Failure{hresult_error(HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE))};
  }
  // High part 1 and low part 5 give 4294967301 bytes.
  const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return std::unique_ptr<AppendFile>(std::make_unique<HandleAppendFile>(handle, size));
}

}  // namespace nuvro::windows_platform
