/*
 * Gives the updater its Windows side: policies from the registry, downloads, hashes, the publisher
 * check and the start of the installer. make_windows_updates builds one WindowsUpdatePlatform and
 * hands it to make_updater. Two named mutexes carry state between processes, one for running
 * copies and one for a running installer; only their existence counts, not who owns them.
 * start_installer belongs at the end of a run, because this process then keeps the installer's
 * mutex open until it ends.
 */
#include "platform/windows/update/windows_updates.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/windows/diagnostics/start_facts.hpp"
#include "platform/windows/program_path.hpp"
#include "platform/windows/registry_values.hpp"
#include "platform/windows/system_random.hpp"
#include "platform/windows/update/update_crypto.hpp"
#include "platform/windows/update/update_http.hpp"
#include "platform/windows/update/update_keys.hpp"
#include "platform/windows/update/update_publisher.hpp"
#include "platform/windows/wide_text.hpp"
#include "update/updater.hpp"

namespace nuvro::windows_platform {
namespace {

namespace fs = std::filesystem;

// Held by the installer while it runs in update mode; made by Nuvro before it starts the installer,
// which inherits it.
constexpr wchar_t installer_running_mutex[] = L"Local\\com.nuvro.desktop.update";
#ifdef NUVRO_SIGNED_BUILD
constexpr bool signed_build = true;
#else
constexpr bool signed_build = false;
#endif
// Held by every copy that updates, for as long as it runs.
constexpr wchar_t copy_running_mutex[] = L"Local\\com.nuvro.desktop.running";

// Each value is looked up by itself, the machine's before the user's: a machine key that sets only
// UpdatesEnabled still leaves UpdateFeedUrl to the user's key.
std::optional<unsigned> policy_number(const wchar_t* name) {
  if (auto value = registry_number(HKEY_LOCAL_MACHINE, update_policy_key, name)) return value;
  return registry_number(HKEY_CURRENT_USER, update_policy_key, name);
}

std::optional<std::wstring> policy_text(const wchar_t* name) {
  if (auto value = registry_string(HKEY_LOCAL_MACHINE, update_policy_key, name)) return value;
  return registry_string(HKEY_CURRENT_USER, update_policy_key, name);
}

std::string error_text(DWORD error) { return "error " + std::to_string(error); }

class CngSha256 final : public Sha256Hash {
 public:
  void add(std::span<const std::uint8_t> bytes) override { hash_.add(bytes); }
  Result<Sha256Digest> finish() override {
    if (auto digest = hash_.finish()) return *digest;
    return Failure{std::string("the system's SHA-256 failed")};
  }

 private:
  Sha256 hash_;
};

// Opened for reading, shared with readers only: nobody writes, renames or deletes it meanwhile.
class HeldWindowsFile final : public HeldFile {
 public:
  explicit HeldWindowsFile(HANDLE file) : file_(file) {}
  ~HeldWindowsFile() override { CloseHandle(file_); }
  HeldWindowsFile(const HeldWindowsFile&) = delete;
  HeldWindowsFile& operator=(const HeldWindowsFile&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    DWORD read = 0;
    // ReadFile counts in 32 bits: a buffer of 4 GiB cast as it is would ask for 0 bytes, and the
    // answer would look like the end of the file. With the cap of 1 GiB a read may fill less than
    // the buffer.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(file_, buffer.data(), wanted, &read, nullptr)) return Failure{error_text(GetLastError())};
    return std::size_t{read};
  }

 private:
  HANDLE file_;
};

// False also stands for a token that could not be read, so running_elevated treats a shell it can
// open but not query as an ordinary one.
bool token_elevated(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

std::wstring system_folder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the answer is the size needed, hence the upper bound. An empty
  // result makes start_installer pass no working folder, and the installer inherits this
  // process's.
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

class WindowsUpdatePlatform final : public UpdatePlatform {
 public:
  WindowsUpdatePlatform(std::string version, std::string identifier)
      : identifier_(std::move(identifier)), http_(to_wide("Nuvro/" + version + " (updates)")) {
    // CreateMutexW also succeeds for a name that exists; only the last error, read straight after
    // it, tells. The answer is fixed at start: a copy started later is not seen here, though it
    // sees this one. "Local\" names are per session, so copies in other sessions do not count.
    copy_running_ = CreateMutexW(nullptr, FALSE, copy_running_mutex);
    others_at_start_ = copy_running_ && GetLastError() == ERROR_ALREADY_EXISTS;
  }
  // The handles end with the process: the installer's mutex must outlive this run's last moment.
  ~WindowsUpdatePlatform() override = default;

  std::string_view platform_name() const override { return "windows-x64"; }

  InstallationKind installation_kind() override {
    const std::string installation = this_installation(identifier_);
    if (installation == "per user") return InstallationKind::per_user;
    if (installation == "per machine") return InstallationKind::per_machine;
    return InstallationKind::elsewhere;
  }

  UpdatePolicy policy() override {
    UpdatePolicy policy;
    // Only a 0 turns updates off; a missing value or another number leaves the default, as missing
    // texts do below.
    if (const auto enabled = policy_number(L"UpdatesEnabled"); enabled && *enabled == 0) policy.enabled = false;
    if (const auto mirror = policy_text(L"UpdateFeedUrl")) policy.feed_address = to_utf8_lossy(*mirror);
    if (const auto line = policy_text(L"TargetVersionPrefix")) policy.target_version_prefix = to_utf8_lossy(*line);
    return policy;
  }

  Status<std::string> fill_random(std::span<std::uint8_t> bytes) override {
    if (!fill_system_random(bytes)) return Failure{std::string("the system gave no random bytes")};
    return Done{};
  }
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  Status<std::string> fetch(std::string_view address, std::uint64_t limit, const BodySink& sink) override {
    return http_.get(address, limit, sink);
  }
  void cancel_fetches() override { http_.cancel(); }

  Status<std::string> verify_feed_signature(const FeedSignature& signature, std::string_view feed) override {
    // Qualified, because the plain name would find this method instead of the free function.
    return windows_platform::verify_feed_signature(compiled_in_update_keys(), signature, feed);
  }

  std::unique_ptr<Sha256Hash> start_sha256() override { return std::make_unique<CngSha256>(); }

  Result<std::unique_ptr<HeldFile>> hold_file(const fs::path& path) override {
    // Fails while another process has the file open for writing; once held, readers can still open
    // it by path, as the signature check does.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{error_text(GetLastError())};
    return std::unique_ptr<HeldFile>(std::make_unique<HeldWindowsFile>(file));
  }

  Result<std::string> check_publisher(const fs::path& installer) override {
    return check_same_publisher(program_path(), installer.wstring(), signed_build);
  }

  // Elevated beyond the user's own desktop: the user chose "Run as administrator" while the shell
  // runs with the user's ordinary rights. (Where the shell is elevated too, as with UAC off, that is
  // the user's ordinary state.)
  bool running_elevated() override {
    if (!token_elevated(GetCurrentProcess())) return false;
    const HWND shell = GetShellWindow();
    DWORD shell_process_id = 0;
    // Without a shell window or its process there is nothing to compare with, and the answer is
    // no. For an elevated program it is yes beside an ordinary shell and no beside an elevated
    // one.
    if (!shell || !GetWindowThreadProcessId(shell, &shell_process_id) || shell_process_id == 0) return false;
    const HANDLE shell_process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell_process_id);
    if (!shell_process) return false;
    const bool shell_elevated = token_elevated(shell_process);
    CloseHandle(shell_process);
    return !shell_elevated;
  }

  bool other_copies_running() override { return others_at_start_; }

  bool installer_running() override {
    // Opened, not created: creating it would itself make the mutex exist. The handle is closed at
    // once, since keeping it would keep the mutex alive after the installer has ended.
    HANDLE installing = OpenMutexW(SYNCHRONIZE, FALSE, installer_running_mutex);
    if (!installing) return false;
    CloseHandle(installing);
    return true;
  }

  // With attempt 2, a mutex handle of 0x1A4 and a restart, the command line ends in "/S /UPDATE
  // /ATTEMPT=2 /MUTEX=420 /RESTART". The number is good in the installer because an inherited
  // handle keeps its value.
  Status<std::string> start_installer(const fs::path& installer, bool restart, int attempt) override {
    // The mutex exists before the installer does, and the installer is born holding it.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE mutex = CreateMutexW(&inheritable, FALSE, installer_running_mutex);
    if (!mutex) return Failure{"its mutex could not be made, " + error_text(GetLastError())};
    SIZE_T size = 0;
    // Called only for the size needed; it fails by design, so its answer is not looked at.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // The list keeps a pointer to `mutex`, not a copy, so the variable must live until
    // CreateProcessW has run.
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &mutex, sizeof mutex, nullptr,
                                   nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(mutex);
      return Failure{"its start could not be prepared, " + error_text(error)};
    }
    // The installer is told its attempt, for its word at the end, and the handle of the mutex it
    // inherits, which it closes before it starts Nuvro again.
    std::wstring command = L"\"" + installer.wstring() + L"\" /S /UPDATE /ATTEMPT=" + std::to_wstring(attempt) +
                           L" /MUTEX=" + std::to_wstring(reinterpret_cast<std::uintptr_t>(mutex)) +
                           (restart ? L" /RESTART" : L"");
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    // The system folder as the working folder: nothing is loaded from wherever Nuvro was started.
    const std::wstring folder = system_folder();
    // Inheritance has to be on for the handle list to work, and the list limits it to the mutex,
    // so other inheritable handles stay out of the installer. The command is a writable buffer
    // because CreateProcessW may change it.
    const BOOL started = CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.empty() ? nullptr : folder.c_str(),
                                        &startup.StartupInfo, &process);
    // Saved before the cleanup calls, which may overwrite it; it means something only when the
    // start failed.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started) {
      // Closed so that installer_running does not go on finding a mutex with no installer behind
      // it.
      CloseHandle(mutex);
      return Failure{error_text(error)};
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Kept open until this process ends, which follows at once.
    installer_mutex_ = mutex;
    return Done{};
  }

 private:
  std::string identifier_;
  UpdateHttp http_;
  // Not used after the constructor: the open handle itself is what other copies detect.
  HANDLE copy_running_ = nullptr;
  HANDLE installer_mutex_ = nullptr;
  bool others_at_start_ = false;
};

}  // namespace

std::unique_ptr<ProgramUpdates> make_windows_updates(const UpdateContext& context, ProgramDiagnostics& diagnostics) {
  // The platform is built before make_updater runs, so this copy counts as running even where
  // updates are off.
  return make_updater(context, std::make_shared<WindowsUpdatePlatform>(context.version, context.identifier),
                      diagnostics);
}

}  // namespace nuvro::windows_platform
