/*
 * Keeps a per-user installation up to date: a background thread fetches a signed feed, downloads
 * and verifies the offered installer, and a later start or quit runs it. The two sides meet in one
 * shared state and in a record on disk, whose stage goes from none to staged to installing and
 * back to none. A download is recorded as staged only once its size, hash and publisher hold, and
 * all three are checked again before it is run. Quitting first asks the thread to stop and only
 * then reads the record, so it finds a fully recorded download or none.
 */
#include "platform/windows/windows_updates.hpp"

#include <windows.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.hpp"
#include "platform/windows/program_path.hpp"
#include "platform/windows/registry_values.hpp"
#include "platform/windows/start_facts.hpp"
#include "platform/windows/update_crypto.hpp"
#include "platform/windows/update_http.hpp"
#include "platform/windows/update_keys.hpp"
#include "platform/windows/update_publisher.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/update_record.hpp"

#ifndef NUVRO_UPDATE_FEED_URL
// A build may define another address, and the UpdateFeedUrl policy replaces either at run time.
#define NUVRO_UPDATE_FEED_URL "https://app.nuvro.com/desktop/updates/windows-x64-stable.json"
#endif

namespace nuvro::windows_platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counted from the end of one check to the start of the next, whether the check succeeded or not.
constexpr auto check_interval = std::chrono::hours(24);
// How long quitting waits for a check under way to notice that it is to stop.
constexpr auto stop_wait = std::chrono::seconds(3);
// Held by the installer while it runs in update mode.
constexpr wchar_t installer_running_mutex[] = L"Local\\com.nuvro.desktop.update";

// The machine's value wins by being present, not by what it says: 0 for the machine and 1 for the
// user gives 0.
std::optional<unsigned> policy_number(const wchar_t* name) {
  if (auto value = registry_number(HKEY_LOCAL_MACHINE, update_policy_key, name)) return value;
  return registry_number(HKEY_CURRENT_USER, update_policy_key, name);
}

std::optional<std::wstring> policy_text(const wchar_t* name) {
  if (auto value = registry_string(HKEY_LOCAL_MACHINE, update_policy_key, name)) return value;
  return registry_string(HKEY_CURRENT_USER, update_policy_key, name);
}

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte more than allowed, so that a file too long shows itself: with a limit of 64, a file
  // of 64 bytes is returned, while a longer one fills all 65 and is refused.
  std::string text(limit + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > limit) return std::nullopt;
  return text;
}

// Written beside, then moved over the old file, so that a reader never sees half of it.
bool replace_file(const fs::path& path, std::string_view text) {
  // For update.json this is update.json.new in the same folder; when writing it fails, the old
  // file is left as it was.
  const fs::path fresh = path.wstring() + L".new";
  {
    // The inner block closes the stream before the move, which an open handle could block.
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    if (!file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) return false;
  }
  return MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::array<std::uint8_t, 16> installation_id(const fs::path& data_folder) {
  const fs::path path = data_folder / "installation-id";
  std::array<std::uint8_t, 16> id{};
  if (auto text = read_small_file(path, 64)) {
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // The file holds 32 hex digits and a line end. Text that does not parse falls through to a new
    // id, which overwrites the file; if that cannot be written, the next run makes another one.
    if (from_hex(*text, id)) return id;
  }
  fill_system_random(id);
  std::error_code ignored;
  fs::create_directories(data_folder, ignored);
  replace_file(path, to_hex(id) + "\n");
  return id;
}

// The file's size and SHA-256, read in pieces.
std::optional<std::pair<std::uint64_t, Sha256Digest>> measure_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  std::uint64_t size = 0;
  // The last, shorter read sets the stream's fail state, so the count is tested too. A file of 2.5
  // MiB gives two full pieces and one of half a MiB; the fourth read brings nothing and ends the
  // loop.
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
    const auto read = static_cast<std::size_t>(file.gcount());
    hash.add({reinterpret_cast<const std::uint8_t*>(buffer.data()), read});
    size += read;
    if (size > update_installer_limit) return std::nullopt;
  }
  return std::pair{size, hash.finish()};
}

// What the window thread and the checking thread share; the checking thread keeps it alive
// after the updater is gone.
struct UpdateState {
  UpdateContext context;
  ProgramDiagnostics& diagnostics;
  std::string feed_address;
  fs::path folder;  // <data folder>\updates
  // Zeros until make_windows_updates fills it, which happens before a checking thread can exist.
  std::array<std::uint8_t, 16> id{};
  UpdateHttp http;

  // Where both mutexes are held, this one is taken first and stop_mutex second; the opposite order
  // elsewhere could deadlock.
  std::mutex mutex;  // the record and its files
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  // This flag and the next are guarded by stop_mutex and only ever go from false to true, so an
  // updater that was stopped cannot check again.
  bool stopping = false;
  bool checker_ended = false;

  // The parameter is moved from first, so folder and http read this->context; the member context
  // must therefore stay declared before both.
  UpdateState(UpdateContext context, ProgramDiagnostics& diagnostics, std::string feed_address)
      : context(std::move(context)),
        diagnostics(diagnostics),
        feed_address(std::move(feed_address)),
        folder(this->context.data_folder / "updates"),
        http(to_wide("Nuvro/" + this->context.version + " (updates)")) {}

  void log(std::string_view line) { diagnostics.log_line(concat({"updates: ", line})); }

  bool stop_requested() {
    std::lock_guard lock(stop_mutex);
    return stopping;
  }

  fs::path record_path() const { return folder / "update.json"; }
  // Callers hold mutex. A missing record, or one over 64 KiB, counts as an empty one: nothing
  // staged and no failed versions.
  UpdateRecord read_record() const {
    auto text = read_small_file(record_path(), 64 * 1024);
    return text ? read_update_record(*text) : UpdateRecord{};
  }
  void write_record(const UpdateRecord& record) {
    if (!replace_file(record_path(), write_update_record(record)))
      log("the record " + to_utf8_lossy(record_path().wstring()) + " could not be written");
  }

  // Drops the staged installer; its version is remembered as failed when `failed`.
  void forget_staged(UpdateRecord& record, bool failed) {
    std::error_code ignored;
    // The file goes first, while the record still tells its name; a file that cannot be removed is
    // left without a word.
    if (record.stage != UpdateRecord::Stage::none) fs::remove(folder / record.installer(), ignored);
    // Must come before the version is cleared, or an empty version would be remembered.
    if (failed) record.failed_versions.push_back(record.version);
    record.stage = UpdateRecord::Stage::none;
    record.version.clear();
    write_record(record);
  }

  // The staged installer is still the file that was verified, and by the right publisher.
  Status<std::string> verify_staged(const UpdateRecord& record) {
    const fs::path installer = folder / record.installer();
    const auto measured = measure_file(installer);
    if (!measured) return Failure{"the downloaded installer of " + record.version + " is gone"};
    // Any difference from the size and hash kept at download time ends here, before the publisher
    // is looked at.
    if (measured->first != record.size || measured->second != record.sha256)
      return Failure{"the downloaded installer of " + record.version + " has changed since it was verified"};
    return check_same_publisher(program_path(), installer.wstring());
  }

  // Callers hold mutex and have verified the file. True means only that the installer's process
  // began; how it went is judged at the next start from the installing stage written here.
  bool start_installer(UpdateRecord& record, bool restart) {
    const fs::path installer = folder / record.installer();
    // Quoted because the data folder's path may hold spaces. CreateProcessW may write into this
    // text, so it is a string of its own and not a constant.
    std::wstring command = L"\"" + installer.wstring() + L"\" /S /UPDATE" + (restart ? L" /RESTART" : L"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
      log("the installer of " + record.version + " could not be started (error " + std::to_string(GetLastError()) +
          "); " + record.version + " is not tried again");
      // Remembered as failed, or each later start and quit would try the same installer again.
      forget_staged(record, true);
      return false;
    }
    // Closing the handles does not end the installer, which is meant to outlive this process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    record.stage = UpdateRecord::Stage::installing;
    write_record(record);
    return true;
  }

  void check_once();
  Status<std::string> download(const UpdateFeed& feed, const fs::path& part);
};

// Runs on the checking thread and gives up at the first step that fails, with a line in the log;
// the next round starts afresh. The record's mutex is held only for the short steps before and
// after the download.
void UpdateState::check_once() {
  log("checking " + feed_address);
  auto feed_text = http.get_text(feed_address, update_feed_limit);
  if (!feed_text) return log(feed_text.error());
  auto signature_text = http.get_text(feed_address + ".sig", feed_signature_limit);
  if (!signature_text) return log(signature_text.error());

  // Nothing of the feed is read before its signature holds.
  auto signature = read_feed_signature(*signature_text);
  if (!signature) return log("refused: " + signature.error());
  if (auto verified = verify_feed_signature(compiled_in_update_keys(), *signature, *feed_text); !verified)
    return log("refused: " + verified.error());
  auto feed = read_update_feed(*feed_text);
  if (!feed) return log("refused: " + feed.error());

  UpdateRecord record;
  {
    // Released before the download, or finish would have to wait for the whole transfer.
    std::lock_guard lock(mutex);
    record = read_record();
  }
  const auto verdict =
      judge_update_feed(*feed, context.version, std::chrono::system_clock::now(), id, record.failed_versions);
  if (verdict.kind != UpdateVerdict::Kind::offered) return log(verdict.reason);
  // Both must match: the same version with another SHA-256 is downloaded again.
  if (record.stage != UpdateRecord::Stage::none && record.version == feed->version && record.sha256 == feed->sha256)
    return log(feed->version + " is downloaded already");

  log(concat({"downloading ", feed->version, " from ", feed->installer_address, " (", std::to_string(feed->size),
              " bytes)"}));
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Downloaded under a name of its own, so a staged installer stays usable until the new one is
  // complete.
  const fs::path part = folder / (staged_installer_name(feed->version) + ".part");
  if (auto downloaded = download(*feed, part); !downloaded) {
    fs::remove(part, ignored);
    return log(downloaded.error());
  }

  std::lock_guard lock(mutex);
  // finish sets stopping before it takes this mutex. Either the stop is seen here and the download
  // is dropped, or finish waits until the record below is written.
  if (stop_requested()) return fs::remove(part, ignored), void();
  // Read again, since the mutex was free during the download and the first copy may be out of
  // date.
  record = read_record();
  // Writes stage none before the old file is replaced, so a run that ends between these steps
  // leaves no record that describes the wrong file. The failed versions stay in the record and
  // pass into staged.
  if (record.stage != UpdateRecord::Stage::none) forget_staged(record, false);
  UpdateRecord staged = record;
  staged.stage = UpdateRecord::Stage::staged;
  staged.version = feed->version;
  staged.size = feed->size;
  staged.sha256 = feed->sha256;
  const fs::path installer = folder / staged.installer();
  if (!MoveFileExW(part.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    fs::remove(part, ignored);
    return log("the download could not be kept (error " + std::to_string(GetLastError()) + ")");
  }
  if (auto publisher = check_same_publisher(program_path(), installer.wstring()); !publisher) {
    fs::remove(installer, ignored);
    return log("refused: " + publisher.error());
  }
  // Comes last: after a failed move or a refused publisher, nothing on disk calls the file staged.
  write_record(staged);
  log(feed->version + " is downloaded and verified; it is installed when Nuvro quits");
}

// Hashes and counts the pieces as they arrive, so the file is not read a second time. On failure
// the partial file is left for the caller to remove.
Status<std::string> UpdateState::download(const UpdateFeed& feed, const fs::path& part) {
  std::ofstream file(part, std::ios::binary | std::ios::trunc);
  if (!file) return Failure{"refused: " + to_utf8_lossy(part.wstring()) + " cannot be written"};
  Sha256 hash;
  std::uint64_t received = 0;
  auto fetched = http.get(feed.installer_address, feed.size,
                          [&](std::span<const std::uint8_t> piece) -> Status<std::string> {
                            // Asked for each piece, so a quit need not wait for the rest of the
                            // installer.
                            if (stop_requested()) return Failure{std::string("stopped: Nuvro quits")};
                            hash.add(piece);
                            received += piece.size();
                            if (!file.write(reinterpret_cast<const char*>(piece.data()),
                                            static_cast<std::streamsize>(piece.size())))
                              return Failure{std::string("the download could not be written")};
                            return Done{};
                          });
  if (!fetched) return Failure{"refused: " + fetched.error()};
  // Buffered bytes may reach the disk only now, so a full disk can show here for the first time.
  if (!file.flush()) return Failure{std::string("refused: the download could not be written")};
  file.close();
  // A transfer that ends early is caught here: 4,000 bytes for a feed that says 5,000 is refused
  // with both numbers, before the hash is compared.
  if (received != feed.size)
    return Failure{concat({"refused: the installer is ", std::to_string(received), " bytes, not the feed's ",
                           std::to_string(feed.size)})};
  if (const auto digest = hash.finish(); digest != feed.sha256)
    return Failure{concat({"refused: the installer's SHA-256 is ", to_hex(digest), ", not the feed's ", to_hex(feed.sha256)})};
  return Done{};
}

// The window thread's side of the updates. It shares the state with the checking thread and tells
// it to stop at finish or at the latest on destruction.
class WindowsUpdates final : public ProgramUpdates {
 public:
  explicit WindowsUpdates(std::shared_ptr<UpdateState> state) : state_(std::move(state)) {}
  ~WindowsUpdates() override { stop(); }

  // Settles an installation begun earlier, or starts a staged one. True means that an installer
  // now runs and will start the program again; false, that this version goes on.
  bool apply_before_start() override {
    UpdateState& state = *state_;
    std::lock_guard lock(state.mutex);
    UpdateRecord record = state.read_record();
    const std::string& running = state.context.version;
    if (record.stage == UpdateRecord::Stage::installing) {
      // Opened only to learn whether it exists, never waited for. While it does, the record stays
      // at installing and a later start judges the outcome.
      if (HANDLE installing = OpenMutexW(SYNCHRONIZE, FALSE, installer_running_mutex)) {
        CloseHandle(installing);
        state.log("the installer of " + record.version + " is still at work");
      } else if (!is_newer_version(record.version, running)) {
        state.log("updated to " + running);
        state.forget_staged(record, false);
      } else {
        state.log("the installation of " + record.version + " failed; " + running + " stays, and " + record.version +
                  " is not tried again");
        state.forget_staged(record, true);
      }
      return false;
    }
    if (record.stage != UpdateRecord::Stage::staged) return false;
    // The program may have been updated by other means: a staged 1.3.0 is dropped when 1.4.0 runs.
    if (!is_newer_version(record.version, running)) {
      state.forget_staged(record, false);
      return false;
    }
    if (auto verified = state.verify_staged(record); !verified) {
      state.log("refused: " + verified.error());
      // Not remembered as failed, so a later check may download the same version again.
      state.forget_staged(record, false);
      return false;
    }
    if (!state.start_installer(record, true)) return false;
    state.log("installing " + record.version + " before the start; the installer starts Nuvro again");
    return true;
  }

  void start_checking() override {
    if (started_) return;
    try {
      // The thread holds its own share of the state and is detached, so a check that outlasts stop
      // still has valid memory.
      std::thread([state = state_] {
        while (true) {
          state->check_once();
          std::unique_lock lock(state->stop_mutex);
          // The condition is tested before waiting too, so a stop that came during the check ends
          // the loop at once; a wait that runs its full length leads to the next check.
          if (state->stop_signal.wait_for(lock, check_interval, [&] { return state->stopping; })) break;
        }
        // Leaving the loop released its lock on the same mutex, so it can be taken again here.
        std::lock_guard lock(state->stop_mutex);
        state->checker_ended = true;
        state->stop_signal.notify_all();
      }).detach();
      // Set only once the thread exists; after a failed start another call may try again.
      started_ = true;
    } catch (const std::system_error& error) {
      state_->log(std::string("no check: no thread for it (") + error.what() + ")");
    }
  }

  void finish(bool user_quit) override {
    stop();
    // For an end the user did not ask for, a staged installer stays in place, and
    // apply_before_start takes it up at the next start.
    if (!user_quit) return;
    UpdateState& state = *state_;
    std::lock_guard lock(state.mutex);
    UpdateRecord record = state.read_record();
    if (record.stage != UpdateRecord::Stage::staged || !is_newer_version(record.version, state.context.version)) return;
    if (auto verified = state.verify_staged(record); !verified) {
      state.log("refused: " + verified.error());
      return state.forget_staged(record, false);
    }
    // Without the restart switch, since the user has just chosen to quit.
    if (state.start_installer(record, false)) state.log("installing " + record.version + " as Nuvro quits");
  }

 private:
  // Tells the checking thread to stop, cancels what it waits for, and gives it a moment to end; a
  // check that does not end in time is left to the end of the process.
  void stop() {
    std::unique_lock lock(state_->stop_mutex);
    // The destructor comes here again after finish and returns without a second wait.
    if (state_->stopping) return;
    state_->stopping = true;
    state_->stop_signal.notify_all();
    lock.unlock();
    // Called without the lock, so the checking thread can read stopping meanwhile. As the flag is
    // already set, a check cut short here ends its thread instead of waiting for the next round.
    state_->http.cancel();
    lock.lock();
    // Without a thread nothing would ever set checker_ended, and the wait would last its full
    // three seconds.
    if (started_) state_->stop_signal.wait_for(lock, stop_wait, [&] { return state_->checker_ended; });
  }

  std::shared_ptr<UpdateState> state_;
  bool started_ = false;
};

}  // namespace

// Returns null where this copy is not to update itself, after logging why; nothing is then read
// from the network or written to the data folder.
std::unique_ptr<ProgramUpdates> make_windows_updates(const UpdateContext& context, ProgramDiagnostics& diagnostics) {
  const auto log = [&](std::string_view line) { diagnostics.log_line(concat({"updates: ", line})); };
  const std::string installation = this_installation(context.identifier);
  if (installation != "per user") {
    log("none: this copy is " + (installation == "per machine" ? std::string("installed per machine; the administrator's deployment updates it")
                                                                : std::string("not the per-user installation")));
    return nullptr;
  }
  // A missing value leaves updates on, and so does any number but 0.
  if (const auto enabled = policy_number(L"UpdatesEnabled"); enabled && *enabled == 0) {
    log("none: turned off by policy");
    return nullptr;
  }
  std::string feed_address = NUVRO_UPDATE_FEED_URL;
  // The signature is fetched from beside the mirror's feed and is still checked against the keys
  // compiled into the program.
  if (const auto mirror = policy_text(L"UpdateFeedUrl")) feed_address = to_utf8_lossy(*mirror);
  auto state = std::make_shared<UpdateState>(context, diagnostics, std::move(feed_address));
  state->id = installation_id(context.data_folder);
  return std::make_unique<WindowsUpdates>(std::move(state));
}

}  // namespace nuvro::windows_platform
