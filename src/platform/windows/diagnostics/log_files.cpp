#include "platform/windows/diagnostics/log_files.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {
namespace {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// The mutex of the log's folder, which every copy of the program opens by the same name: a mutex
// name holds no backslash, so the folder's path names it with slashes instead.
HANDLE folder_mutex(const std::filesystem::path& folder) {
  std::wstring name = L"Local\\com.nuvro.desktop.log:" + folder.native();
  std::replace(name.begin() + 6, name.end(), L'\\', L'/');
  if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
  return CreateMutexW(nullptr, FALSE, name.c_str());
}

// Another copy holds it only while it appends a line, or renames and opens a file; one that ended
// while holding it left it abandoned, which is ours now.
bool take(HANDLE mutex) {
  const DWORD waited = WaitForSingleObject(mutex, 2000);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

class HandleAppendFile final : public AppendFile {
 public:
  HandleAppendFile(HANDLE file, FileIdentity identity, HANDLE mutex) : file_(file), identity_(identity), mutex_(mutex) {}
  ~HandleAppendFile() override {
    CloseHandle(file_);
    if (mutex_) CloseHandle(mutex_);
  }
  HandleAppendFile(const HandleAppendFile&) = delete;
  HandleAppendFile& operator=(const HandleAppendFile&) = delete;

  // Under the folder's mutex: appends of several processes are not whole-line atomic everywhere
  // (Wine's are not), and a line must never run into another copy's.
  Status<std::error_code> append(std::string_view text) override {
    const bool locked = mutex_ && take(mutex_);
    Status<std::error_code> written = Done{};
    while (!text.empty()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
      if (!WriteFile(file_, text.data(), chunk, &wrote, nullptr)) {
        written = Failure{last_windows_error()};
        break;
      }
      text.remove_prefix(wrote);
    }
    if (locked) ReleaseMutex(mutex_);
    return written;
  }
  std::optional<std::uint64_t> size() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  HANDLE file_;
  FileIdentity identity_;
  HANDLE mutex_;
};

class MutexLock final : public TurnOverLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>, std::error_code> WindowsLogFiles::open(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure{last_windows_error()};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    const auto error = last_windows_error();
    CloseHandle(handle);
    return Failure{error};
  }
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Failure{hresult_error(HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE))};
  }
  return std::unique_ptr<AppendFile>(
      std::make_unique<HandleAppendFile>(handle, identity_of(information), folder_mutex(file.parent_path())));
}

std::optional<FileIdentity> WindowsLogFiles::identity_at(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool read = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (!read) return std::nullopt;
  return identity_of(information);
}

// A file that another copy still has open cannot be renamed over, even when it shares deletion; it
// can be renamed, though, and deleted, which takes effect when the other copy lets it go. So the
// file at `to` is moved aside to a name of its own, `from` takes its name, and the one aside is
// deleted.
std::error_code WindowsLogFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const std::error_code refused = last_windows_error();
  if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) return refused;
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return refused;
  std::wstring aside = to.native() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64()) + L".gone";
  if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) return refused;
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
    // It was `from` that could not move (a reader holds it): the file at `to` goes back.
    const std::error_code failed = last_windows_error();
    MoveFileExW(aside.c_str(), to.c_str(), 0);
    return failed;
  }
  DeleteFileW(aside.c_str());
  return {};
}

std::unique_ptr<TurnOverLock> WindowsLogFiles::lock_turn_over(const std::filesystem::path& folder) {
  HANDLE mutex = folder_mutex(folder);
  if (!mutex) return nullptr;
  if (!take(mutex)) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexLock>(mutex);
}

}  // namespace nuvro::windows_platform
