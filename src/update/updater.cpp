#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "update/update_record.hpp"

// NUVRO_UPDATE_FEED_BASE and NUVRO_UPDATE_CHANNEL are the build's settings (src/CMakeLists.txt).

namespace nuvro {
namespace {

namespace fs = std::filesystem;

constexpr auto check_interval = std::chrono::hours(24);
// How long quitting waits for a check under way to notice that it is to stop.
constexpr auto stop_wait = std::chrono::seconds(3);

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte more than allowed is asked for: with a limit of 64, a longer file yields 65 bytes and
  // is refused instead of being cut short unnoticed.
  std::string text(limit + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > limit) return std::nullopt;
  return text;
}

// Written beside, then moved over the old file, so that a reader never sees half of it.
bool replace_file(const fs::path& path, std::string_view text) {
  fs::path fresh = path;
  fresh += ".new";
  {
    // The inner block closes the file before the rename, which Windows can refuse for a file that
    // is still open.
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    if (!file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) return false;
  }
  std::error_code error;
  fs::rename(fresh, path, error);
  return !error;
}

std::array<std::uint8_t, 16> installation_id(const fs::path& data_folder, UpdatePlatform& platform) {
  const fs::path path = data_folder / "installation-id";
  std::array<std::uint8_t, 16> id{};
  if (auto text = read_small_file(path, 64)) {
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (from_hex(*text, id)) return id;
  }
  // Without random bytes this run goes without an id of its own, and the next draws again.
  if (!platform.fill_random(id)) return {};
  std::error_code ignored;
  fs::create_directories(data_folder, ignored);
  replace_file(path, to_hex(id) + "\n");
  return id;
}

// What the window thread and the checking thread share; the checking thread keeps it alive
// after the updater is gone.
struct UpdateState {
  UpdateContext context;
  std::shared_ptr<UpdatePlatform> platform;
  Diagnostics& diagnostics;
  std::string feed_address;
  fs::path folder;  // <data folder>/updates
  std::array<std::uint8_t, 16> id{};

  std::mutex mutex;  // the record and its files
  // Guards the two flags below. Where both mutexes are held, `mutex` is taken first; mixing the
  // orders could deadlock.
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  bool checker_ended = false;

  // The folder is built from `this->context` because the parameter of the same name has been moved
  // from by then. That relies on `context` being declared before `folder`, as members are
  // initialised in order of declaration.
  UpdateState(UpdateContext context, std::shared_ptr<UpdatePlatform> platform, Diagnostics& diagnostics,
              std::string feed_address)
      : context(std::move(context)),
        platform(std::move(platform)),
        diagnostics(diagnostics),
        feed_address(std::move(feed_address)),
        folder(this->context.data_folder / "updates") {}

  void log(std::string_view line) { diagnostics.log_line(concat({"updates: ", line})); }

  bool stop_requested() {
    std::lock_guard lock(stop_mutex);
    return stopping;
  }

  fs::path record_path() const { return folder / "update.json"; }
  fs::path result_path() const { return folder / installer_result_name; }
  UpdateRecord read_record() const {
    auto text = read_small_file(record_path(), std::size_t{64} * 1024);
    return text ? read_update_record(*text) : UpdateRecord{};
  }
  bool write_record(const UpdateRecord& record) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (replace_file(record_path(), write_update_record(record))) return true;
    log("the record " + quoted_for_log(utf8_of(record_path())) + " could not be written");
    return false;
  }

  // Drops the staged installer and its folder; its version is remembered as failed when `failed`.
  void forget_staged(UpdateRecord& record, bool failed) {
    std::error_code ignored;
    if (record.stage != UpdateRecord::Stage::none) fs::remove_all(folder / record.installer().parent_path(), ignored);
    const auto same = [&](const std::string& failed_version) { return same_version(failed_version, record.version); };
    if (failed && std::ranges::none_of(record.failed_versions, same)) record.failed_versions.push_back(record.version);
    record.stage = UpdateRecord::Stage::none;
    record.version.clear();
    record.attempts = 0;
    write_record(record);
  }

  // Why `version` is not taken: outside the version line the administrator keeps.
  std::optional<std::string> outside_version_line(const std::string& version) {
    const auto& prefix = platform->policy().target_version_prefix;
    if (!prefix || prefix->empty() || version.starts_with(*prefix)) return std::nullopt;
    return version + " is not taken: the version is managed, and this computer stays on the versions " +
           quoted_for_log(*prefix) + " begins (TargetVersionPrefix)";
  }

  void judge_installation(UpdateRecord& record);
  bool install(UpdateRecord& record, bool restart);
  void check_once();
  Status<std::string> download(const UpdateFeed& feed, const fs::path& part);
};

// An installation that an earlier run started: it took, it failed, it is still at work, or it was
// interrupted (the installer was ended before it said anything), which is tried again.
void UpdateState::judge_installation(UpdateRecord& record) {
  const std::string& running = context.version;
  const auto said = read_small_file(result_path(), 256);
  std::optional<InstallerResult> result = said ? read_installer_result(*said) : std::nullopt;
  // A word left by an earlier attempt (a result that could not be removed) is not this one's.
  if (result && result->attempt && *result->attempt != record.attempts) result.reset();
  std::error_code ignored;
  if (!is_newer_version(record.version, running)) {
    log("updated to " + running);  // said first: the record may not be writable
    fs::remove(result_path(), ignored);
    return forget_staged(record, false);
  }
  // The installer of another version ran (a feed that named the wrong installer): this release
  // failed, whatever that installer did.
  if (result && !same_version(result->version, record.version)) {
    log("the installer of " + record.version + " turned out to be " + (result->installed ? "installing " : "for ") +
        result->version + "; " + running + " stays, and " + record.version + " is not tried again");
    fs::remove(result_path(), ignored);
    return forget_staged(record, true);
  }
  if (result && !result->installed) {
    log("the installation of " + record.version + " failed; " + running + " stays, and " + record.version +
        " is not tried again");
    fs::remove(result_path(), ignored);
    return forget_staged(record, true);
  }
  if (platform->installer_running()) {
    log("the installer of " + record.version + " is still at work");
    return;
  }
  if (record.attempts >= installer_attempts) {
    log("the installation of " + record.version + " was interrupted " + std::to_string(record.attempts) +
        " times; " + running + " stays, and " + record.version + " is not tried again");
    return forget_staged(record, true);
  }
  log("the installation of " + record.version + " was interrupted; it is tried again");
  record.stage = UpdateRecord::Stage::staged;
  write_record(record);
}

// Starts the staged installer, checked once more through the handle that keeps it unchanged until
// the installer runs: its size and SHA-256 against the record, its publisher.
bool UpdateState::install(UpdateRecord& record, bool restart) {
  if (platform->running_elevated()) {
    log("this copy runs as administrator; " + record.version +
        " is installed by a copy the user starts as usual, not by this one");
    return false;
  }
  const fs::path installer = folder / record.installer();
  std::unique_ptr<HeldFile> file;
  // The file is let go first: a file that is open cannot be removed everywhere.
  const auto refuse = [&](std::string_view why) {
    file.reset();
    log(concat({"refused: ", why}));
    forget_staged(record, false);
    return false;
  };
  if (auto outside = outside_version_line(record.version)) return refuse(*outside);
  auto held = platform->hold_file(installer);
  if (!held) return refuse("the downloaded installer of " + record.version + " cannot be opened (" + held.error() + ")");
  file = std::move(*held);
  auto hash = platform->start_sha256();
  if (!hash) return refuse("the system cannot compute SHA-256");
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t size = 0;
  while (true) {
    const auto read = file->read(buffer);
    if (!read) return refuse("the downloaded installer of " + record.version + " cannot be read (" + read.error() + ")");
    if (*read == 0) break;
    size += *read;
    if (size > record.size) break;
    hash->add({buffer.data(), *read});
  }
  const auto digest = hash->finish();
  if (!digest) return refuse("the system could not compute the installer's SHA-256");
  if (size != record.size || *digest != record.sha256)
    return refuse("the downloaded installer of " + record.version + " has changed since it was verified");
  auto publisher = platform->check_publisher(installer);
  if (!publisher) return refuse(publisher.error());
  if (!publisher->empty()) log(*publisher);

  // Said before the start: a run that ends right after it still knows an installer may be at work,
  // and the attempts are counted. A record that cannot say so (a full disk) starts no installer:
  // nothing would bound its tries, and each start would end in it instead of the window.
  std::error_code ignored;
  fs::remove(result_path(), ignored);
  UpdateRecord installing = record;
  installing.stage = UpdateRecord::Stage::installing;
  ++installing.attempts;
  if (!write_record(installing)) {
    file.reset();
    log("the installer of " + record.version + " is not started, as the record cannot say so; " + record.version +
        " waits for a start that can");
    return false;
  }
  record = installing;
  if (auto started = platform->start_installer(installer, restart, record.attempts); !started) {
    file.reset();
    log("the installer of " + record.version + " could not be started (" + started.error() + "); " + record.version +
        " is not tried again");
    forget_staged(record, true);
    return false;
  }
  return true;
}

void UpdateState::check_once() {
  log("checking " + quoted_for_log(feed_address));
  std::string feed_text, signature_text;
  const auto collect = [](std::string& into) {
    return [&into](std::span<const std::uint8_t> piece) -> Status<std::string> {
      into.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return Done{};
    };
  };
  if (auto fetched = platform->fetch(feed_address, update_feed_limit, collect(feed_text)); !fetched)
    return log(fetched.error());
  if (auto fetched = platform->fetch(feed_address + ".sig", feed_signature_limit, collect(signature_text)); !fetched)
    return log(fetched.error());

  // Nothing of the feed is read before its signature holds.
  auto signature = read_feed_signature(signature_text);
  if (!signature) return log("refused: " + signature.error());
  if (auto verified = platform->verify_feed_signature(*signature, feed_text); !verified)
    return log("refused: " + verified.error());
  auto feed = read_update_feed(feed_text);
  if (!feed) return log("refused: " + feed.error());

  UpdateRecord record;
  {
    std::lock_guard lock(mutex);
    record = read_record();
  }
  const UpdateCopy copy{update_channel(), platform->platform_name(), context.version, id, record.failed_versions};
  const auto verdict = judge_update_feed(*feed, copy, platform->now());
  if (verdict.kind != UpdateVerdict::Kind::offered) return log(verdict.reason);
  if (auto outside = outside_version_line(feed->version)) return log(*outside);
  if (record.stage != UpdateRecord::Stage::none && same_version(record.version, feed->version) &&
      record.sha256 == feed->sha256)
    return log(feed->version + " is downloaded already");

  log(concat({"downloading ", feed->version, " from ", quoted_for_log(feed->installer_address), " (",
              std::to_string(feed->size), " bytes)"}));
  UpdateRecord staged;
  staged.stage = UpdateRecord::Stage::staged;
  staged.version = feed->version;
  staged.size = feed->size;
  staged.sha256 = feed->sha256;
  const fs::path installer = folder / staged.installer();
  std::error_code ignored;
  fs::create_directories(installer.parent_path(), ignored);
  fs::path part = installer;
  part += ".part";
  if (auto downloaded = download(*feed, part); !downloaded) {
    fs::remove(part, ignored);
    fs::remove(installer.parent_path(), ignored);  // when empty
    return log(downloaded.error());
  }

  std::lock_guard lock(mutex);
  if (stop_requested()) {
    fs::remove(part, ignored);
    return fs::remove(installer.parent_path(), ignored), void();
  }
  record = read_record();
  if (record.stage != UpdateRecord::Stage::none && !same_version(record.version, staged.version))
    forget_staged(record, false);
  staged.failed_versions = record.failed_versions;
  std::error_code moved;
  fs::rename(part, installer, moved);
  if (moved) {
    fs::remove(part, ignored);
    fs::remove(installer.parent_path(), ignored);
    return log("the download could not be kept (" + moved.message() + ")");
  }
  auto publisher = platform->check_publisher(installer);
  if (!publisher) {
    fs::remove_all(installer.parent_path(), ignored);
    return log("refused: " + publisher.error());
  }
  if (!publisher->empty()) log(*publisher);
  write_record(staged);
  log(feed->version + " is downloaded and verified; it is installed when Nuvro quits");
}

Status<std::string> UpdateState::download(const UpdateFeed& feed, const fs::path& part) {
  std::ofstream file(part, std::ios::binary | std::ios::trunc);
  if (!file) return Failure{"refused: " + quoted_for_log(utf8_of(part)) + " cannot be written"};
  auto hash = platform->start_sha256();
  if (!hash) return Failure{std::string("refused: the system cannot compute SHA-256")};
  std::uint64_t received = 0;
  auto fetched = platform->fetch(feed.installer_address, feed.size,
                                 [&](std::span<const std::uint8_t> piece) -> Status<std::string> {
                                   if (stop_requested()) return Failure{std::string("stopped: Nuvro quits")};
                                   hash->add(piece);
                                   received += piece.size();
                                   if (!file.write(reinterpret_cast<const char*>(piece.data()),
                                                   static_cast<std::streamsize>(piece.size())))
                                     return Failure{std::string("the download could not be written")};
                                   return Done{};
                                 });
  if (!fetched) return Failure{"refused: " + fetched.error()};
  if (!file.flush()) return Failure{std::string("refused: the download could not be written")};
  file.close();
  if (received != feed.size)
    return Failure{concat({"refused: the installer is ", std::to_string(received), " bytes, not the feed's ",
                           std::to_string(feed.size)})};
  const auto digest = hash->finish();
  if (!digest) return Failure{std::string("refused: the system could not compute the installer's SHA-256")};
  if (*digest != feed.sha256)
    return Failure{concat({"refused: the installer's SHA-256 is ", to_hex(*digest), ", not the feed's ",
                           to_hex(feed.sha256)})};
  return Done{};
}

class Updater final : public ProgramUpdates {
 public:
  explicit Updater(std::shared_ptr<UpdateState> state) : state_(std::move(state)) {}
  // Covers a run that ends without `finish`; after `finish` this second call returns at once.
  ~Updater() override { stop(); }

  bool apply_before_start() override {
    UpdateState& state = *state_;
    std::lock_guard lock(state.mutex);
    UpdateRecord record = state.read_record();
    if (record.stage == UpdateRecord::Stage::installing) state.judge_installation(record);
    if (record.stage != UpdateRecord::Stage::staged) return false;
    if (!is_newer_version(record.version, state.context.version)) {
      state.forget_staged(record, false);
      return false;
    }
    // The installer would wait for the other copy to end, and this start would show nothing: the
    // update waits for the last copy to quit.
    if (state.platform->other_copies_running()) {
      state.log(record.version + " is installed when Nuvro quits; another copy is running");
      return false;
    }
    if (!state.install(record, true)) return false;
    state.log("installing " + record.version + " before the start; the installer starts Nuvro again");
    return true;
  }

  void start_checking() override {
    if (started_) return;
    try {
      std::thread([state = state_] {
        while (true) {
          state->check_once();
          std::unique_lock lock(state->stop_mutex);
          // The predicate tells a stop from a passed interval: true ends the loop, false after 24
          // hours leads to the next check. It also catches a stop requested during the check, when
          // nobody was waiting for the notification.
          if (state->stop_signal.wait_for(lock, check_interval, [&] { return state->stopping; })) break;
        }
        // The lock of the loop body is released on leaving it, so the same mutex can be taken
        // again here. A detached thread cannot be joined; this flag is what `stop` waits for
        // instead.
        std::lock_guard lock(state->stop_mutex);
        state->checker_ended = true;
        state->stop_signal.notify_all();
      }).detach();
      // Set once the thread exists, so `stop` does not wait for a checker that could not be
      // created.
      started_ = true;
    } catch (const std::system_error& error) {
      state_->log(std::string("no check: no thread for it (") + error.what() + ")");
    }
  }

  void finish(bool user_quit) override {
    // Comes before the test of `user_quit`, so the checking thread is told to stop even when
    // nothing is to be installed.
    stop();
    if (!user_quit) return;
    UpdateState& state = *state_;
    std::lock_guard lock(state.mutex);
    UpdateRecord record = state.read_record();
    // An installation already under way is not started again here; its stage is left for the next
    // start to judge.
    if (record.stage != UpdateRecord::Stage::staged || !is_newer_version(record.version, state.context.version)) return;
    if (state.install(record, false)) state.log("installing " + record.version + " as Nuvro quits");
  }

 private:
  // Tells the checking thread to stop, cancels what it waits for, and gives it a moment to end; a
  // check that does not end in time is left to the end of the process.
  void stop() {
    std::unique_lock lock(state_->stop_mutex);
    if (state_->stopping) return;
    state_->stopping = true;
    state_->stop_signal.notify_all();
    // Released while cancelling, because the checking thread needs this mutex to notice the stop.
    lock.unlock();
    state_->platform->cancel_fetches();
    lock.lock();
    if (started_) state_->stop_signal.wait_for(lock, stop_wait, [&] { return state_->checker_ended; });
  }

  std::shared_ptr<UpdateState> state_;
  bool started_ = false;
};

}  // namespace

std::string_view update_channel() { return NUVRO_UPDATE_CHANNEL; }

std::string built_in_update_feed(std::string_view platform_name) {
  return concat({NUVRO_UPDATE_FEED_BASE, platform_name, "-", update_channel(), ".json"});
}

std::unique_ptr<ProgramUpdates> make_updater(const UpdateContext& context,
                                             const std::shared_ptr<UpdatePlatform>& platform, Diagnostics& diagnostics) {
  const auto log = [&](std::string_view line) { diagnostics.log_line(concat({"updates: ", line})); };
  switch (platform->installation_kind()) {
    case InstallationKind::per_user: break;
    case InstallationKind::per_machine:
      log("none: this copy is installed per machine; the administrator's deployment updates it");
      return nullptr;
    case InstallationKind::elsewhere:
      log("none: this copy is not the per-user installation");
      return nullptr;
  }
  const UpdatePolicy policy = platform->policy();
  if (!policy.enabled) {
    log("none: turned off by policy");
    return nullptr;
  }
  std::string feed_address = policy.feed_address.value_or(built_in_update_feed(platform->platform_name()));
  auto state = std::make_shared<UpdateState>(context, platform, diagnostics, std::move(feed_address));
  state->id = installation_id(context.data_folder, *platform);
  return std::make_unique<Updater>(std::move(state));
}

}  // namespace nuvro
