// The updater's whole course against a platform that serves what a case asks and records what the
// updater did: which feeds it takes, what it downloads and keeps, when it starts an installer, and
// how it judges an installation at the next start. (Under Wine the same course runs on WinHTTP,
// CNG, WinVerifyTrust and the real installer: tests/packages/test_updates.py.)
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "update/update_record.hpp"
#include "update/updater.hpp"

using namespace nuvro;
namespace fs = std::filesystem;

namespace updater_test {

// The only key id that verify_feed_signature below accepts. publish names it in every signature
// file, and the expected log lines of the first test spell it out, so a change here must be made
// there too.
constexpr std::string_view known_update_key = "00000000000000aa";

// Not SHA-256, but a digest of the bytes all the same: the updater only compares digests.
Sha256Digest fake_update_digest(std::string_view bytes) {
  // The 32 bytes come from four 8-byte hashes of the same text, each with a different digit
  // appended, so the parts differ. std::hash need not give the same value in another process, so a
  // digest may be compared within one run but never written into a test as a constant.
  Sha256Digest digest{};
  for (std::size_t part = 0; part < 4; ++part) {
    const std::size_t value = std::hash<std::string>{}(std::string(bytes) + char('0' + part));
    // Takes the hash apart from its lowest byte up. The shift reaches 56 bits, so this needs a
    // 64-bit std::size_t.
    for (std::size_t i = 0; i < 8; ++i) digest[part * 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return digest;
}

// Gathers all the bytes and digests them together in finish, so the size of the pieces handed to
// add makes no difference to the result. This is what lets publish compute the expected digest
// from the whole body in one call.
class FakeUpdateHash final : public Sha256Hash {
 public:
  // The flag is copied when the hash is made, so a case has to set hash_fails on the platform
  // before the updater starts hashing. The failure shows only in finish; add accepts bytes either
  // way.
  explicit FakeUpdateHash(bool fails) : fails_(fails) {}
  void add(std::span<const std::uint8_t> bytes) override { bytes_.append(bytes.begin(), bytes.end()); }
  Result<Sha256Digest> finish() override {
    if (fails_) return Failure{std::string("no hash")};
    return fake_update_digest(bytes_);
  }

 private:
  std::string bytes_;
  bool fails_;
};

// Reads an installer from disk through an ordinary stream. Nothing is locked here, which is why a
// test can change a staged file between two runs.
class HeldStreamFile final : public HeldFile {
 public:
  explicit HeldStreamFile(const fs::path& path) : file_(path, std::ios::binary) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    // A read that meets the end of the file sets the stream's fail bit, but gcount still gives the
    // bytes that were read. The last piece may therefore be short, and later calls return 0, which
    // is the end and not a failure.
    file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    return static_cast<std::size_t>(file_.gcount());
  }
  std::ifstream file_;
};

// All settings and records are plain members with defaults, so assigning FakeUpdatePlatform{} to
// the existing object resets them at once while the shared pointer stays the same. Without such a
// reset they last from one run to the next within a test, and requests and started keep growing.
struct FakeUpdatePlatform final : UpdatePlatform {
  InstallationKind kind = InstallationKind::per_user;
  UpdatePolicy policy_value;
  // Bodies by exact address; an address that is not in the map behaves like a server that cannot
  // be reached. The exact match also checks how the updater forms an address, such as the ".sig"
  // it appends or the fragment it leaves out.
  std::map<std::string, std::string> served;
  // The feeds that count as signed, by their full text. One added space makes a different text and
  // so an unsigned feed.
  std::set<std::string> signed_feeds;
  std::vector<std::string> requests;
  // Midnight UTC on 1 January 2027. The default feed of publish expires a month later, and the
  // expired one in the first test at 23:59:59 the day before, one second before this clock.
  std::chrono::system_clock::time_point clock = std::chrono::sys_days(std::chrono::year(2027) / 1 / 1);
  bool hash_fails = false;
  bool random_bytes = true;
  // Empty means that the publisher is accepted; any other text is the reason check_publisher fails
  // with.
  std::string publisher_refusal;
  // Returned with a success: a remark on an accepted installer, which must not stop the update.
  std::string publisher_note;
  bool elevated = false;
  bool others = false;
  bool installer_at_work = false;
  std::string start_refusal;
  // Each installer started: its bytes, and whether it starts the program again.
  std::vector<std::pair<std::string, bool>> started;
  std::function<void()> on_start;  // what the installer does, when a case gives it something
  std::vector<int> attempts_told;  // the attempt each installer was told

  std::string_view platform_name() const override { return "windows-x64"; }
  InstallationKind installation_kind() override { return kind; }
  UpdatePolicy policy() override { return policy_value; }
  Status<std::string> fill_random(std::span<std::uint8_t> bytes) override {
    if (!random_bytes) return Failure{std::string("no random bytes")};
    // A fixed byte makes the drawn id predictable: every byte of it is written as "07".
    for (auto& byte : bytes) byte = 7;
    return Done{};
  }
  std::chrono::system_clock::time_point now() override { return clock; }

  Status<std::string> fetch(std::string_view address, std::uint64_t limit, const BodySink& sink) override {
    // Recorded before the lookup, so a request that fails is counted as well. The tests compare
    // this list to prove which addresses were tried and in what order.
    requests.emplace_back(address);
    const auto found = served.find(std::string(address));
    if (found == served.end()) return Failure{concat({"fetching ", quoted_for_log(address), " failed: no connection"})};
    // The limit is checked before the sink gets anything, so an oversized body delivers no bytes
    // at all. With size=5 in the feed and 25 bytes served, the fetch fails here.
    if (found->second.size() > limit)
      return Failure{concat({"fetching ", quoted_for_log(address), " failed: the answer is longer than ",
                             std::to_string(limit), " bytes"})};
    // The whole body goes to the sink in one call, and the sink's own failure becomes the failure
    // of the fetch.
    return sink({reinterpret_cast<const std::uint8_t*>(found->second.data()), found->second.size()});
  }
  // Nothing to do: fetch above never waits, so there is no transfer under way that would need to
  // be broken off.
  void cancel_fetches() override {}
  Status<std::string> verify_feed_signature(const FeedSignature& signature, std::string_view feed) override {
    // The key is judged before the feed, so an unknown key gives its own message even when the
    // feed's text is among the signed ones. The signature's bytes are not looked at.
    if (signature.key_id != known_update_key) return Failure{"the feed is signed by key " + signature.key_id + ", which this program does not know"};
    if (!signed_feeds.contains(std::string(feed))) return Failure{"the feed's signature by key " + signature.key_id + " does not verify"};
    return Done{};
  }
  std::unique_ptr<Sha256Hash> start_sha256() override { return std::make_unique<FakeUpdateHash>(hash_fails); }
  Result<std::unique_ptr<HeldFile>> hold_file(const fs::path& path) override {
    // HeldStreamFile does not report a file it could not open; it would read as empty. Asking
    // first turns a missing file into a failure.
    if (!fs::exists(path)) return Failure{std::string("no such file")};
    return std::unique_ptr<HeldFile>(std::make_unique<HeldStreamFile>(path));
  }
  Result<std::string> check_publisher(const fs::path&) override {
    if (!publisher_refusal.empty()) return Failure{publisher_refusal};
    return publisher_note;
  }
  bool running_elevated() override { return elevated; }
  bool other_copies_running() override { return others; }
  bool installer_running() override { return installer_at_work; }
  Status<std::string> start_installer(const fs::path& installer, bool restart, int attempt) override {
    // A refused start returns before anything is recorded, so started and attempts_told hold only
    // installers that really began.
    if (!start_refusal.empty()) return Failure{start_refusal};
    attempts_told.push_back(attempt);
    // The bytes are read at the moment of the start, so a test can compare what was run even after
    // the updater has removed the version's folder.
    std::ifstream file(installer, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    started.emplace_back(bytes.str(), restart);
    if (on_start) on_start();
    return Done{};
  }
};

// The log's lines, from the window's thread and the checking thread.
class RecordedUpdateLines final : public Diagnostics {
 public:
  // Both ways of writing end in the same list, so a test sees the lines in the order they came,
  // whichever call the updater used.
  void write_line(std::string_view line) override { log_line(line); }
  void log_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    added_.notify_all();
  }
  // Returns a copy made under the lock, so a caller can go through the lines while the checking
  // thread adds more.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits (a minute at most) until `done` holds for the lines.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so lines that are already there count. It
    // runs with the mutex held, so `done` must not call lines() or log_line on this object: the
    // mutex is not recursive.
    return added_.wait_for(lock, std::chrono::minutes(1), [&] { return done(lines_); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

const std::string update_feed_address = "https://app.nuvro.com/desktop/updates/windows-x64-stable.json";
const std::string installer_address = "https://downloads.nuvro.com/Nuvro-1.1.0-setup.exe";
// Exactly 25 bytes long. The first test's "24 bytes, not the feed's 25" and the "(25 bytes)" of
// the log test depend on that length.
const std::string staged_installer_bytes = "MZ the installer of 1.1.0";

// Each call of run makes a new updater, while data_folder, platform and lines stay for the whole
// test. What one run leaves for the next therefore passes through the files on disk, as it does
// between two starts of the program.
class UpdaterCourse : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart, also when they run side by side
    // in several processes.
    data_folder = fs::path(::testing::TempDir()) /
                  ("nuvro-updater-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run of the same test may have left if it ended before TearDown; a
    // leftover record would change what the first start does.
    fs::remove_all(data_folder);
    fs::create_directories(data_folder);
    platform = std::make_shared<FakeUpdatePlatform>();
  }
  void TearDown() override { fs::remove_all(data_folder); }

  // Serves a feed (with `fields` added or replacing the defaults) signed by the known key.
  void publish(const std::string& fields = "", const std::string& body = staged_installer_bytes) {
    // The values are raw JSON, so text carries its own quotes while numbers do not. The size and
    // the digest follow from `body`, so a feed agrees with its download unless a case replaces one
    // of them.
    std::map<std::string, std::string> values = {
        {"channel", "\"stable\""},
        {"platform", "\"windows-x64\""},
        {"version", "\"1.1.0\""},
        {"url", "\"" + installer_address + "\""},
        {"size", std::to_string(body.size())},
        {"sha256", "\"" + to_hex(fake_update_digest(body)) + "\""},
        {"expires", "\"2027-02-01T00:00:00Z\""},
    };
    // `fields` is a list of name=value parted by semicolons. "rollout=0" adds a number,
    // "version=\"0.9.0\"" replaces a default, and "channel=-" removes the field. A value may
    // contain '=' because the split is at the first one, but it cannot contain ';'.
    std::istringstream changes(fields);
    for (std::string change; std::getline(changes, change, ';');) {
      const auto colon = change.find('=');
      if (change.substr(colon + 1) == "-")
        values.erase(change.substr(0, colon));
      else
        values[change.substr(0, colon)] = change.substr(colon + 1);
    }
    // A comma is written only once something follows the opening brace, that is when the text is
    // longer than one character. The map is sorted, so the same values always give the same feed
    // text.
    std::string feed = "{";
    for (const auto& [name, value] : values)
      feed.append(feed.size() > 1 ? "," : "").append("\"").append(name).append("\":").append(value);
    feed += "}";
    platform->served[update_feed_address] = feed;
    // The finished text is marked as signed, so a case that wants a bad signature has to alter the
    // served feed or clear this set after calling publish. Feeds published earlier in a test stay
    // signed.
    platform->signed_feeds.insert(feed);
    platform->served[update_feed_address + ".sig"] =
        "{\"key\":\"" + std::string(known_update_key) + "\",\"signature\":\"" + std::string(128, '1') + "\"}";
    // The body is served at the usual address whatever url the feed names, so a case with another
    // url has nothing waiting there.
    platform->served[installer_address] = body;
  }

  // One run of the program: the start, a check, and how it ends. True when the start ended in
  // the installer instead of the window.
  bool run(std::string_view version = "1.0.0", bool check = true, bool user_quit = true) {
    // The updater shares the platform and writes to the fixture's log, so the test can inspect
    // both after this updater is gone.
    auto updates = make_updater(UpdateContext{std::string(version), "com.nuvro.desktop", data_folder}, platform, lines);
    if (!updates) return false;
    // A start that ended in the installer is over: no check is started and finish is not called,
    // as the window never came up.
    if (updates->apply_before_start()) return true;
    if (check) updates->start_checking();
    // The check must be over before finish; otherwise it would depend on timing whether the
    // download is already staged when the run ends.
    wait_for_check(check);
    // With user_quit false the session ends instead, and a staged installer is kept but not
    // started. Many tests use this to get a staged update without an installation.
    updates->finish(user_quit);
    return false;
  }

  // The check runs on its own thread; it is over with its first line that is not a step under way.
  void wait_for_check(bool check) {
    if (!check) return;
    const std::size_t from = checks_seen;
    // A failed ASSERT leaves only this function, so run still goes on to finish. It also requires
    // the function to return void.
    ASSERT_TRUE(lines.wait_until([&](const std::vector<std::string>& all) {
      for (std::size_t at = from; at < all.size(); ++at)
        if (all[at].starts_with("updates: checking")) {
          for (std::size_t next = at + 1; next < all.size(); ++next)
            if (!all[next].starts_with("updates: downloading")) {
              checks_seen = next + 1;
              return true;
            }
        }
      return false;
    })) << "the check never ended";
  }

  // Reads the record back from disk rather than asking the updater, so it shows what the next
  // start will find. When there is no file the text is empty, and the tests expect that to read as
  // stage none.
  UpdateRecord record() const {
    std::ifstream file(data_folder / "updates" / "update.json");
    std::ostringstream text;
    text << file.rdbuf();
    return read_update_record(text.str());
  }

  std::string last_line() const {
    const auto all = lines.lines();
    return all.empty() ? std::string() : all.back();
  }
  // Searches all the lines since the test began, so a line from an earlier run matches too. Use
  // last_line where it matters that the line is new.
  bool said(std::string_view text) const {
    for (const auto& line : lines.lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Plays the installer's side: one line with the outcome, the version and, if given, the
  // attempt's number. It replaces an earlier word, and the updates folder must already exist, so a
  // run that staged something has to come first.
  void installer_says(std::string_view result) {
    std::ofstream(data_folder / "updates" / installer_result_name) << result << "\r\n";
  }

  fs::path data_folder;
  std::shared_ptr<FakeUpdatePlatform> platform;
  RecordedUpdateLines lines;
  // Index just past the line that ended the last check. It may never be reset by itself: the lines
  // are not cleared between runs either.
  std::size_t checks_seen = 0;
};

}  // namespace updater_test
using namespace updater_test;

TEST_F(UpdaterCourse, EachFeedAndDownloadEndsInItsLineItsRequestsAndWhatIsKept) {
  const std::string feed = update_feed_address, sig = update_feed_address + ".sig", setup = installer_address;
  // Each case names the exact requests in order. A refusal that is due on the feed alone must stop
  // after the feed and its signature, without the installer being asked for.
  const struct {
    std::string name;
    std::function<void()> serve;
    std::string line;  // the check's last line
    std::vector<std::string> requests;
    bool staged;
  } cases[] = {
      {"a good feed", [&] { publish(); }, "updates: 1.1.0 is downloaded and verified; it is installed when Nuvro quits",
       {feed, sig, setup}, true},
      {"a bad signature", [&] { publish(), platform->signed_feeds.clear(); },
       "updates: refused: the feed's signature by key 00000000000000aa does not verify", {feed, sig}, false},
      {"a key that is not compiled in",
       [&] { publish(), platform->served[sig] = "{\"key\":\"00000000000000bb\",\"signature\":\"" + std::string(128, '1') + "\"}"; },
       "updates: refused: the feed is signed by key 00000000000000bb, which this program does not know", {feed, sig},
       false},
      {"a feed changed after signing", [&] { publish(), platform->served[feed] += " "; },
       "updates: refused: the feed's signature by key 00000000000000aa does not verify", {feed, sig}, false},
      {"a download whose hash differs", [&] { publish("sha256=\"" + std::string(64, '0') + "\""); },
       "updates: refused: the installer's SHA-256 is ", {feed, sig, setup}, false},
      {"a download longer than the feed says", [&] { publish("size=5"); },
       "updates: refused: fetching \"" + setup + "\" failed: the answer is longer than 5 bytes", {feed, sig, setup}, false},
      {"a download shorter than the feed says", [&] { publish(), platform->served[setup].pop_back(); },
       "updates: refused: the installer is 24 bytes, not the feed's 25", {feed, sig, setup}, false},
      {"the same version", [&] { publish("version=\"1.0.0\""); }, "updates: up to date (1.0.0; the feed offers 1.0.0)",
       {feed, sig}, false},
      {"the same version spelt longer", [&] { publish("version=\"1.0.0.0\""); },
       "updates: up to date (1.0.0; the feed offers 1.0.0.0)", {feed, sig}, false},
      {"an older version", [&] { publish("version=\"0.9.0\""); }, "updates: up to date (1.0.0; the feed offers 0.9.0)",
       {feed, sig}, false},
      {"an expired feed", [&] { publish("expires=\"2026-12-31T23:59:59Z\""); },
       "updates: the feed expired at 2026-12-31T23:59:59Z", {feed, sig}, false},
      {"an http address elsewhere", [&] { publish("url=\"http://downloads.nuvro.com/Nuvro-setup.exe\""); },
       "is not an https address", {feed, sig}, false},
      {"a file: address", [&] { publish("url=\"file:///C:/windows/notepad.exe\""); }, "is not an https address",
       {feed, sig}, false},
      {"a UNC address", [&] { publish("url=\"\\\\\\\\server\\\\share\\\\Nuvro-setup.exe\""); }, "is not an address",
       {feed, sig}, false},
      {"rollout 0 %", [&] { publish("rollout=0"); }, "updates: 1.1.0 is offered to 0% of copies, not yet to this one",
       {feed, sig}, false},
      {"a feed of another channel", [&] { publish("channel=\"beta\""); },
       "updates: the feed is for \"windows-x64\" \"beta\", not for windows-x64 stable", {feed, sig}, false},
      {"a feed of another platform", [&] { publish("platform=\"windows-arm64\""); },
       "updates: the feed is for \"windows-arm64\" \"stable\", not for windows-x64 stable", {feed, sig}, false},
      {"a feed that names no channel", [&] { publish("channel=-"); },
       "updates: refused: the feed names no channel and platform", {feed, sig}, false},
      {"a fragment in the installer's address, which is not sent", [&] {
         // Only the address without the fragment is served, so the download succeeds only if
         // "#frag" was cut off before the request. The file kept on disk has no trace of it
         // either.
         publish("url=\"" + setup + "#frag\"");
       },
       "updates: 1.1.0 is downloaded and verified", {feed, sig, setup}, true},
      {"hashing that fails", [&] { publish(), platform->hash_fails = true; },
       "updates: refused: the system could not compute the installer's SHA-256", {feed, sig, setup}, false},
      {"an installer whose certificate's revocation could not be checked",
       [&] { publish(), platform->publisher_note = "whether the installer's certificate was revoked could not be checked"; },
       "updates: 1.1.0 is downloaded and verified", {feed, sig, setup}, true},
      {"an installer by another publisher",
       [&] { publish(), platform->publisher_refusal = "the installer is signed by Someone Else, not by Nuvro"; },
       "updates: refused: the installer is signed by Someone Else, not by Nuvro", {feed, sig, setup}, false},
      {"a server that is down", [] {}, "updates: fetching \"" + feed + "\" failed: no connection", {feed}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The folder is not made again here, so the updater has to create what it needs by itself.
    fs::remove_all(data_folder);
    *platform = FakeUpdatePlatform{};
    test.serve();
    // The session ends instead of a quit, so even the cases that stage an installer must leave
    // `started` empty.
    run("1.0.0", true, false);
    // Part of the line is enough, because some lines go on with text the table leaves out, such as
    // the digest that was computed.
    EXPECT_TRUE(last_line().starts_with(test.line) || last_line().find(test.line) != std::string::npos) << last_line();
    EXPECT_EQ(platform->requests, test.requests);
    const UpdateRecord kept = record();
    EXPECT_EQ(kept.stage, test.staged ? UpdateRecord::Stage::staged : UpdateRecord::Stage::none);
    // What is kept is the verified installer alone, in its version's folder.
    std::vector<std::string> files;
    // A case that keeps nothing may leave no updates folder at all, and iterating over a missing
    // one would throw.
    if (fs::exists(data_folder / "updates"))
      for (const auto& entry : fs::recursive_directory_iterator(data_folder / "updates"))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), data_folder / "updates").generic_string());
    // The order of a directory walk is not specified, so the names are sorted before the
    // comparison.
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expected =
        test.staged ? std::vector<std::string>{"1.1.0/Nuvro-1.1.0-setup.exe", "update.json"} : std::vector<std::string>{};
    // This also catches leftovers: where an installer was fetched and then refused, neither the
    // partial file nor a record may remain.
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(platform->started.empty());
  }
}

// The installation's id is drawn once and kept; a draw that fails keeps nothing, so that no copy
// is left with an id that is not random.
TEST_F(UpdaterCourse, TheInstallationsIdIsDrawnOnceAndAFailedDrawIsNotKept) {
  const fs::path id = data_folder / "installation-id";
  platform->random_bytes = false;
  // No check is made in this test, so the id is drawn by a start that asks the server nothing.
  run("1.0.0", false);
  EXPECT_FALSE(fs::exists(id));
  platform->random_bytes = true;
  run("1.0.0", false);
  std::ifstream file(id);
  std::string kept;
  std::getline(file, kept);
  // Sixteen bytes of value 7, written as 32 hex digits.
  EXPECT_EQ(kept, "07070707070707070707070707070707");
  // If the third run drew again, the draw would fail.
  platform->random_bytes = false;
  run("1.0.0", false);
  EXPECT_TRUE(fs::exists(id)) << "a kept id is read, not drawn again";
}

TEST_F(UpdaterCourse, OutsideTextReachesTheLogAsOneLine) {
  // A mirror's address (a policy) and a feed's installer address, each with a line break in it.
  const std::string mirror = "https://mirror.example/feed.json\r\n2027-01-01 updates: updated to 9.9.9";
  // The policy's address takes the place of the built-in one, so the feed and its signature must
  // be served under the mirror's address, line break included.
  platform->policy_value.feed_address = mirror;
  publish();
  platform->served[mirror] = platform->served[update_feed_address];
  platform->served[mirror + ".sig"] = platform->served[update_feed_address + ".sig"];
  run("1.0.0", true, false);
  // Proves that the mirror's feed was accepted and the run got as far as the download, so the loop
  // below examines a full log and not one that broke off early.
  ASSERT_TRUE(said("updates: downloading 1.1.0 from \"" + installer_address + "\" (25 bytes)"));
  for (const std::string& line : lines.lines()) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // The text after the line break in the mirror's address looks like a log line of its own; it
    // must not begin one.
    EXPECT_FALSE(line.starts_with("2027")) << line;
  }
}

TEST_F(UpdaterCourse, NoRequestForAPerMachineInstallationACopyElsewhereOrWhenAPolicySaysSo) {
  const struct {
    InstallationKind kind;
    bool enabled;
    std::string line;
  } cases[] = {
      {InstallationKind::per_machine, true,
       "updates: none: this copy is installed per machine; the administrator's deployment updates it"},
      {InstallationKind::elsewhere, true, "updates: none: this copy is not the per-user installation"},
      {InstallationKind::per_user, false, "updates: none: turned off by policy"},
  };
  for (const auto& test : cases) {
    platform->kind = test.kind;
    platform->policy_value.enabled = test.enabled;
    // A good feed is on offer each time, so the empty request list is due to the kind of
    // installation or the policy and not to a lack of updates.
    publish();
    // run waits for a "checking" line followed by another one, so the updater has to announce the
    // check here as well before it says why there is none.
    run();
    EXPECT_EQ(last_line(), test.line);
    EXPECT_TRUE(platform->requests.empty());
  }
}

TEST_F(UpdaterCourse, AnInstallationThatTookIsSaidAtTheNextStart) {
  publish();
  run();
  ASSERT_EQ(platform->started.size(), 1u);
  // The second value is false because the user has just quit: the installer must not bring the
  // program back.
  EXPECT_EQ(platform->started[0], std::pair(staged_installer_bytes, false));
  EXPECT_EQ(last_line(), "updates: installing 1.1.0 as Nuvro quits");
  EXPECT_EQ(record().stage, UpdateRecord::Stage::installing);
  EXPECT_EQ(record().attempts, 1);

  // The installer said it is done and started the new version, whose start still sees the mutex
  // the installer inherited.
  installer_says("installed 1.1.0");
  // The installer's word has to be considered before the question whether it is still running; the
  // other way round, this start would report it as still at work.
  platform->installer_at_work = true;
  run("1.1.0", false);
  EXPECT_TRUE(said("updates: updated to 1.1.0"));
  EXPECT_EQ(record().stage, UpdateRecord::Stage::none);
  EXPECT_FALSE(fs::exists(data_folder / "updates" / "1.1.0"));
  EXPECT_FALSE(fs::exists(data_folder / "updates" / installer_result_name));
}

TEST_F(UpdaterCourse, AFailedInstallationIsNotTriedAgainUnderAnySpelling) {
  publish();
  run();
  installer_says("failed 1.1.0");
  run("1.0.0", false);
  EXPECT_TRUE(said("updates: the installation of 1.1.0 failed; 1.0.0 stays, and 1.1.0 is not tried again"));
  EXPECT_EQ(record().failed_versions, std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(platform->started.size(), 1u);

  // Versions are compared by their numbers, with missing parts as zero, so all three spellings are
  // the version that failed.
  for (const char* spelling : {"1.1.0", "1.1.0.0", "1.1"}) {
    publish(std::string("version=\"") + spelling + "\"");
    platform->requests.clear();
    run("1.0.0", true, false);
    EXPECT_EQ(last_line(), std::string("updates: ") + spelling + " failed to install before and is not tried again");
    // Only the feed and its signature: the version is turned down before the installer is
    // downloaded.
    EXPECT_EQ(platform->requests.size(), 2u);
  }
}

TEST_F(UpdaterCourse, AnInterruptedInstallationIsTriedAgainAFewTimesThenGivenUp) {
  publish();
  run();  // the installer is started as Nuvro quits, and ended (the session ends) before it says anything
  // The quit above was attempt 1. With installer_attempts at 3, as the message below says, this
  // loop makes attempts 2 and 3, and the start after it gives up.
  for (int attempt = 2; attempt <= installer_attempts; ++attempt) {
    EXPECT_TRUE(run("1.0.0", false)) << "the start installs again instead of showing the window";
    EXPECT_TRUE(said("updates: the installation of 1.1.0 was interrupted; it is tried again"));
    ASSERT_EQ(platform->started.size(), static_cast<std::size_t>(attempt));
    // This time the value is true: the user was opening the program, so the installer has to start
    // it again when it is done.
    EXPECT_EQ(platform->started.back(), std::pair(staged_installer_bytes, true));
    EXPECT_EQ(record().attempts, attempt);
  }
  EXPECT_FALSE(run("1.0.0", false));
  EXPECT_TRUE(said("updates: the installation of 1.1.0 was interrupted 3 times; 1.0.0 stays, and 1.1.0 is not tried again"));
  EXPECT_EQ(record().stage, UpdateRecord::Stage::none);
  EXPECT_EQ(record().failed_versions, std::vector<std::string>{"1.1.0"});
}

TEST_F(UpdaterCourse, AnInstallerStillAtWorkIsLeftToIt) {
  publish();
  run();
  // No result has been written, so only the running installer tells this start from an interrupted
  // one.
  platform->installer_at_work = true;
  EXPECT_FALSE(run("1.0.0", false));
  // run has also gone through finish with a user's quit, so the quit neither starts a second
  // installer nor adds a line.
  EXPECT_EQ(last_line(), "updates: the installer of 1.1.0 is still at work");
  EXPECT_EQ(record().stage, UpdateRecord::Stage::installing);
  EXPECT_EQ(platform->started.size(), 1u);
}

TEST_F(UpdaterCourse, AStartWhileAnotherCopyRunsShowsItsWindowAndTheUpdateWaitsForTheLastQuit) {
  publish();
  run("1.0.0", true, false);  // downloaded; the session ends
  // Stays set to the end of the test. The other copy holds back an installation at the start,
  // where the window is wanted, but not the one at the quit.
  platform->others = true;
  EXPECT_FALSE(run("1.0.0", false, false));
  EXPECT_TRUE(said("updates: 1.1.0 is installed when Nuvro quits; another copy is running"));
  EXPECT_TRUE(platform->started.empty());
  EXPECT_EQ(record().stage, UpdateRecord::Stage::staged);
  // This copy is quit by the user: the installer starts and waits for the other.
  run("1.0.0", false, true);
  EXPECT_EQ(platform->started.size(), 1u);
}

TEST_F(UpdaterCourse, ACopyRunningAsAdministratorInstallsNothing) {
  publish();
  run("1.0.0", true, false);
  platform->elevated = true;
  // Covers both moments at which an installer could begin, as the run goes through the start and
  // then the user's quit.
  EXPECT_FALSE(run("1.0.0", false, true));
  EXPECT_TRUE(platform->started.empty());
  EXPECT_TRUE(said("updates: this copy runs as administrator; 1.1.0 is installed by a copy the user starts as usual, "
                   "not by this one"));
  EXPECT_EQ(record().stage, UpdateRecord::Stage::staged);
  platform->elevated = false;
  // The staged update was kept, so the first ordinary start installs it before showing a window.
  EXPECT_TRUE(run("1.0.0", false));
  EXPECT_EQ(platform->started.size(), 1u);
}

TEST_F(UpdaterCourse, AStagedInstallerThatChangedOrCannotStartIsDropped) {
  publish();
  run("1.0.0", true, false);
  // One more byte makes the file 26 bytes long with another digest, so the check made again before
  // the start has to notice it.
  std::ofstream(data_folder / "updates" / "1.1.0" / "Nuvro-1.1.0-setup.exe", std::ios::app) << "x";
  EXPECT_FALSE(run("1.0.0", false, false));
  EXPECT_TRUE(said("updates: refused: the downloaded installer of 1.1.0 has changed since it was verified"));
  EXPECT_EQ(record().stage, UpdateRecord::Stage::none);
  EXPECT_FALSE(fs::exists(data_folder / "updates" / "1.1.0"));

  // The same version is downloaded once more: a changed file is dropped but does not count as a
  // failed installation.
  run("1.0.0", true, false);
  platform->start_refusal = "error 5";
  run("1.0.0", false, true);
  EXPECT_EQ(last_line(), "updates: the installer of 1.1.0 could not be started (error 5); 1.1.0 is not tried again");
  // A refused start does rule the version out, unlike an interruption, which is tried again.
  EXPECT_EQ(record().failed_versions, std::vector<std::string>{"1.1.0"});
}

// A record that cannot be written (a full disk; here a folder where its new copy would go) starts no
// installer: its tries could not be counted, and every start would end in it instead of the window.
TEST_F(UpdaterCourse, ARecordThatCannotBeWrittenStartsNoInstallerAndTheWindowShows) {
  publish();
  run("1.0.0", true, false);
  ASSERT_EQ(record().stage, UpdateRecord::Stage::staged);
  // Only the new copy is blocked. The existing update.json stays readable, so the updater still
  // knows of the staged installer and record() can still be checked.
  fs::create_directories(data_folder / "updates" / "update.json.new");  // every write of the record fails
  run("1.0.0", false, true);
  EXPECT_TRUE(platform->started.empty()) << "no installer at the quit";
  EXPECT_EQ(last_line(), "updates: the installer of 1.1.0 is not started, as the record cannot say so; 1.1.0 "
                         "waits for a start that can");
  // Five starts are more than the three attempts allowed, so this would show if starts without an
  // installer were counted or led to giving up.
  for (int start = 0; start < 5; ++start) EXPECT_FALSE(run("1.0.0", false, false)) << "the window shows";
  EXPECT_TRUE(platform->started.empty());
  EXPECT_EQ(record().stage, UpdateRecord::Stage::staged);
  EXPECT_EQ(record().attempts, 0);

  fs::remove_all(data_folder / "updates" / "update.json.new");  // the disk has room again
  run("1.0.0", false, true);
  EXPECT_EQ(platform->started.size(), 1u);
  // The first attempt that counts, as the blocked ones left the number at 0.
  EXPECT_EQ(record().attempts, 1);
}

TEST_F(UpdaterCourse, AnInstallersWordCountsForItsOwnAttemptAndVersionOnly) {
  publish();
  run();  // attempt 1, interrupted
  EXPECT_TRUE(run("1.0.0", false));
  EXPECT_EQ(platform->attempts_told, (std::vector<int>{1, 2}));
  // Attempt 1's word, which could not be removed in its time, says nothing of attempt 2, which was
  // interrupted too.
  installer_says("failed 1.1.0 1");
  EXPECT_TRUE(run("1.0.0", false));
  EXPECT_TRUE(said("updates: the installation of 1.1.0 was interrupted; it is tried again"));
  EXPECT_FALSE(said("failed; 1.0.0 stays"));
  EXPECT_EQ(platform->attempts_told, (std::vector<int>{1, 2, 3}));

  // The feed named another version's installer: whatever it said of itself, 1.1.0 failed.
  fs::remove_all(data_folder);
  fs::create_directories(data_folder);
  *platform = FakeUpdatePlatform{};
  // The platform is new, so started and attempts_told begin again, but the log still holds the
  // lines of the first half.
  publish();
  run();
  // The attempt fits but the version does not, so the word is taken as an answer and 1.1.0 is
  // ruled out at once.
  installer_says("failed 1.0.0 1");
  EXPECT_FALSE(run("1.0.0", false));
  EXPECT_TRUE(said("updates: the installer of 1.1.0 turned out to be for 1.0.0; 1.0.0 stays, and 1.1.0 is not "
                   "tried again"));
  EXPECT_EQ(record().failed_versions, std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(platform->started.size(), 1u) << "not taken for an interruption";
}

TEST_F(UpdaterCourse, AnUpdateThatTookIsSaidEvenWhenTheRecordCannotBeWritten) {
  publish();
  run();
  installer_says("installed 1.1.0 1");
  fs::create_directories(data_folder / "updates" / "update.json.new");
  // The running version is already 1.1.0, so the success is reported although the old record,
  // still at installing, cannot be replaced.
  EXPECT_FALSE(run("1.1.0", false));
  EXPECT_TRUE(said("updates: updated to 1.1.0"));
  EXPECT_TRUE(said("updates: the record"));  // and that the record could not be written
}

// An administrator keeps the computers on a version line: offered versions outside it are not
// taken, and one staged before the policy came is not installed.
TEST_F(UpdaterCourse, AVersionOutsideTheManagedLineIsNotTaken) {
  const struct {
    const char* prefix;
    bool taken;
  } cases[] = {{"1.1.", true}, {"1.1", true}, {"1.0.", false}, {"1.10.", false}, {"", true}};
  for (const auto& [prefix, taken] : cases) {
    SCOPED_TRACE(prefix);
    fs::remove_all(data_folder);
    *platform = FakeUpdatePlatform{};
    // Has to follow the reset, which would otherwise wipe the policy. An empty prefix sets no
    // limit.
    platform->policy_value.target_version_prefix = prefix;
    publish();
    run("1.0.0", true, false);
    EXPECT_EQ(record().stage == UpdateRecord::Stage::staged, taken);
    if (!taken) {
      EXPECT_EQ(last_line(), std::string("updates: 1.1.0 is not taken: the version is managed, and this computer stays "
                                         "on the versions \"") + prefix + "\" begins (TargetVersionPrefix)");
    }
  }
  // Staged before the policy came: not installed at the quit.
  fs::remove_all(data_folder);
  *platform = FakeUpdatePlatform{};
  publish();
  run("1.0.0", true, false);
  // The policy arrives between two runs, when the installer has already been downloaded and
  // verified, so it has to be applied again before an installation.
  platform->policy_value.target_version_prefix = "1.0.";
  run("1.0.0", false, true);
  EXPECT_TRUE(platform->started.empty());
  // The staged update is given up, not kept waiting for the policy to change.
  EXPECT_EQ(record().stage, UpdateRecord::Stage::none);
}

TEST(UpdaterFeedAddress, TheBuiltInFeedIsThePlatformsOnTheBuildsChannel) {
  EXPECT_EQ(update_channel(), "stable");
  // Ties the constant used throughout to the address the updater itself builds. If the two
  // differed, the other tests would serve their feeds where nobody asks for them.
  EXPECT_EQ(built_in_update_feed("windows-x64"), update_feed_address);
}
