#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/log_file.hpp"
#include "base/program_diagnostics.hpp"
#include "main/program_log.hpp"
#include "support/memory_files.hpp"

namespace nuvro {
namespace {

namespace fs = std::filesystem;

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) /
             ("nuvro-log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by a run that broke off would count towards the size limit and upset the turnover
    // tests. Nothing is created here: LogFile::open has to make the missing folders itself.
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::unique_ptr<LogFile> open(std::uint64_t limit = LogFile::default_limit_bytes) {
    auto log = LogFile::open(folder / "logs", files, limit);
    EXPECT_TRUE(log) << (log ? "" : log.error());
    return log ? std::move(*log) : nullptr;
  }
  fs::path current() const { return folder / "logs" / "nuvro.log"; }
  fs::path previous() const { return folder / "logs" / "nuvro.previous.log"; }
  std::vector<std::string> lines_of(const fs::path& file) const { return files.lines(file); }
  // The lines of both files, oldest first, without their times.
  std::vector<std::string> kept() const {
    std::vector<std::string> all;
    for (const auto& file : {previous(), current()})
      for (const auto& line : lines_of(file)) all.push_back(line.substr(25));
    return all;
  }

  testing::MemoryFiles files;
  fs::path folder;
};

TEST(LogTimestamp, IsUtcWithMilliseconds) {
  using namespace std::chrono;
  const sys_days day = year{2026} / December / 16;
  EXPECT_EQ(utc_timestamp(day + hours{16} + minutes{45} + seconds{9} + milliseconds{7}), "2026-12-16T16:45:09.007Z");
  // One millisecond before midnight on New Year's Day moves every part of the text back at once,
  // from the milliseconds to the year.
  EXPECT_EQ(utc_timestamp(sys_days{year{1999} / 1 / 1} - milliseconds{1}), "1998-12-31T23:59:59.999Z");
}

TEST_F(LogFolder, EachLineCarriesItsTimeAndTheFileTurnsOverBeforePassingItsLimit) {
  auto log = open(100);
  ASSERT_TRUE(log);
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  // Each written line is 24 + 1 + 9 + 1 = 35 bytes: two fit in 100, the third starts a new file.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(log->write_line("line " + std::to_string(i) + "   ", when).outcome, LogFile::Outcome::written);
  EXPECT_EQ(lines_of(previous()), (std::vector<std::string>{"2026-12-16T00:00:00.000Z line 2   ",
                                                            "2026-12-16T00:00:00.000Z line 3   "}));
  EXPECT_EQ(lines_of(current()), (std::vector<std::string>{"2026-12-16T00:00:00.000Z line 4   "}));
}

// However long the run floods its log, every file of it begins with the run's start line, with
// the time the run started: after its own turn-overs and after another copy's.
TEST_F(LogFolder, EveryFileTheRunWritesInBeginsWithItsStartLine) {
  auto log = open(120);
  ASSERT_TRUE(log);
  const auto started = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  const auto later = started + std::chrono::hours{5};
  ASSERT_EQ(log->write_start_line("Nuvro started", started).outcome, LogFile::Outcome::written);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(log->write_line("line " + std::to_string(i), later).outcome, LogFile::Outcome::written);
  const std::string start = "2026-12-16T00:00:00.000Z Nuvro started";
  const std::string at = "2026-12-16T05:00:00.000Z line ";
  EXPECT_EQ(lines_of(previous()), (std::vector<std::string>{start, at + "4", at + "5"}));
  EXPECT_EQ(lines_of(current()), (std::vector<std::string>{start, at + "6"}));

  // Another copy turns the log over: this run's next line in the new file follows its start line.
  auto other = open(120);
  ASSERT_FALSE(files.rename(current(), previous()));
  ASSERT_EQ(other->write_line("the other copy", later).outcome, LogFile::Outcome::written);
  ASSERT_EQ(log->write_line("line 7", later).outcome, LogFile::Outcome::written);
  EXPECT_EQ(lines_of(current()), (std::vector<std::string>{"2026-12-16T05:00:00.000Z the other copy", start, at + "7"}));
}

TEST_F(LogFolder, AReopenedLogCountsWhatItAlreadyHolds) {
  const auto when = std::chrono::system_clock::now();
  {
    auto log = open(100);
    ASSERT_EQ(log->write_line("first run", when).outcome, LogFile::Outcome::written);
    ASSERT_EQ(log->write_line("first run", when).outcome, LogFile::Outcome::written);
  }
  auto log = open(100);
  ASSERT_EQ(log->write_line("second run", when).outcome, LogFile::Outcome::written);
  ASSERT_EQ(lines_of(previous()).size(), 2u);
  ASSERT_EQ(lines_of(current()).size(), 1u);
  EXPECT_NE(lines_of(current())[0].find("second run"), std::string::npos);
}

TEST_F(LogFolder, ALineLongerThanTheLimitIsStillWrittenWhole) {
  auto log = open(50);
  const std::string long_line(200, 'x');
  ASSERT_EQ(log->write_line(long_line, std::chrono::system_clock::now()).outcome, LogFile::Outcome::written);
  ASSERT_EQ(log->write_line("after", std::chrono::system_clock::now()).outcome, LogFile::Outcome::written);
  EXPECT_EQ(lines_of(previous()).at(0).substr(25), long_line);
  EXPECT_EQ(lines_of(current()).at(0).substr(25), "after");
}

TEST_F(LogFolder, LinesBeforeTheLogOpensFollowItsFirstLineAndLogOnlyLinesStayOffStandardError) {
  std::ostringstream errors;
  ProgramDiagnostics diagnostics(errors);
  diagnostics.write_line("early line");
  diagnostics.log_line("early note");
  // The start line goes in first, then the held lines in the order they came. They must not reach
  // the stream a second time, which the exact text compared below would show.
  diagnostics.open_log(open(), "start line");
  diagnostics.write_line("later line");
  EXPECT_EQ(errors.str(), "early line\nlater line\n");
  std::vector<std::string> written;
  for (const auto& line : lines_of(current())) written.push_back(line.substr(25));
  EXPECT_EQ(written, (std::vector<std::string>{"start line", "early line", "early note", "later line"}));
}

TEST_F(LogFolder, LinesOfManyThreadsAtOnceStayWholeInBothPlaces) {
  std::ostringstream errors;
  ProgramDiagnostics diagnostics(errors);
  diagnostics.open_log(open(), "start");
  constexpr int threads = 8, lines_each = 400;
  std::vector<std::thread> writers;
  writers.reserve(threads);
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&diagnostics, t] {
      for (int i = 0; i < lines_each; ++i)
        diagnostics.write_line("[thread " + std::to_string(t) + "] refused call " + std::to_string(i) +
                               " with the key \"AAAAAAAAAAAAAAAAAAAA\"");
    });
  for (auto& writer : writers) writer.join();

  const std::regex whole(R"(\[thread \d\] refused call \d+ with the key "A{20}")");
  std::istringstream stream(errors.str());
  int seen = 0;
  for (std::string line; std::getline(stream, line); ++seen) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(seen, threads * lines_each);
  const auto logged = lines_of(current());
  ASSERT_EQ(logged.size(), 1u + threads * lines_each);
  for (std::size_t i = 1; i < logged.size(); ++i) ASSERT_TRUE(std::regex_match(logged[i].substr(25), whole)) << logged[i];
}

TEST_F(LogFolder, ALogThatCannotBeOpenedIsSaidOnceAndTheRunGoesOn) {
  fs::create_directories(folder);
  std::ofstream(folder / "logs") << "a file where the folder should be";
  auto log = LogFile::open(folder / "logs", files);
  ASSERT_FALSE(log);
  EXPECT_NE(log.error().find((folder / "logs").string()), std::string::npos) << log.error();
}

// Two copies of the program write one log: each turns it over by the file's real size, under the
// lock, and one whose file the other turned over goes on in the new file. A quiet copy's lines
// after a busy one's turn-overs are all kept; so are both start lines while they are within the
// bound.
TEST_F(LogFolder, TwoCopiesShareTheLogAcrossTurnOversAndLoseNothingWithinTheBound) {
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  auto busy = open(2000);
  auto quiet = open(2000);
  ASSERT_TRUE(busy && quiet);
  ASSERT_EQ(quiet->write_line("quiet started", when).outcome, LogFile::Outcome::written);
  ASSERT_EQ(busy->write_line("busy started", when).outcome, LogFile::Outcome::written);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(busy->write_line("busy " + std::to_string(i), when).outcome, LogFile::Outcome::written);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(quiet->write_line("quiet " + std::to_string(i), when).outcome, LogFile::Outcome::written);
  const auto all = kept();
  std::vector<std::string> quiet_lines;
  for (const auto& line : all)
    if (line.starts_with("quiet ") && line != "quiet started") quiet_lines.push_back(line);
  ASSERT_EQ(quiet_lines.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(quiet_lines[i], "quiet " + std::to_string(i));
  EXPECT_EQ(all.back(), "quiet 19");
  // The busy copy's last lines are there in order, up to its last one, with nothing missing.
  std::vector<int> busy_numbers;
  for (const auto& line : all)
    if (line.starts_with("busy ") && line != "busy started") busy_numbers.push_back(std::stoi(line.substr(5)));
  ASSERT_FALSE(busy_numbers.empty());
  EXPECT_EQ(busy_numbers.back(), 299);
  for (std::size_t i = 1; i < busy_numbers.size(); ++i) EXPECT_EQ(busy_numbers[i], busy_numbers[i - 1] + 1);
  // Each file within its limit, and the two together keep close to twice it.
  EXPECT_LE(files.text(current()).size(), 2000u);
  EXPECT_LE(files.text(previous()).size(), 2000u);
  EXPECT_GT(files.text(current()).size() + files.text(previous()).size(), 2000u);
}

// Two copies of 300 lines each, in turns: the log keeps close to twice the limit, not one.
TEST_F(LogFolder, TwoCopiesWritingInTurnsKeepCloseToTwiceTheLimit) {
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  auto first = open(2000), second = open(2000);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(first->write_line("first " + std::to_string(i), when).outcome, LogFile::Outcome::written);
    ASSERT_EQ(second->write_line("second " + std::to_string(i), when).outcome, LogFile::Outcome::written);
  }
  EXPECT_GT(files.text(current()).size() + files.text(previous()).size(), 3000u);
  const auto both = kept();
  EXPECT_EQ(both[both.size() - 2], "first 299");
  EXPECT_EQ(both.back(), "second 299");
}

// When the file cannot be turned over, lines are left out instead of letting it grow; the
// diagnostics say so once.
TEST_F(LogFolder, AFullLogThatCannotBeTurnedOverLeavesLinesOutAndSaysSoOnce) {
  files.taken_names.insert(previous());
  std::ostringstream errors;
  ProgramDiagnostics diagnostics(errors);
  diagnostics.open_log(open(500), "start line");
  for (int i = 0; i < 100; ++i) diagnostics.log_line("line " + std::to_string(i));
  EXPECT_LE(files.text(current()).size(), 500u);
  EXPECT_EQ(lines_of(current()).front().substr(25), "start line");
  EXPECT_EQ(errors.str(), "nuvro: the log " + current().string() +
                              " is full and cannot be turned over (Is a directory); lines are left out of it until it "
                              "can\n");
  // Once the name is free again, the log turns over and lines go on.
  files.taken_names.clear();
  diagnostics.log_line("after");
  EXPECT_EQ(lines_of(current()).back().substr(25), "after");
}

TEST_F(LogFolder, ALockAnotherCopyHoldsTooLongLeavesTheLineOut) {
  files.lock_held_elsewhere = true;
  auto log = open(100);
  const auto when = std::chrono::system_clock::now();
  while (log->write_line("filling", when).outcome == LogFile::Outcome::written) {
  }
  EXPECT_EQ(log->write_line("filling", when).outcome, LogFile::Outcome::full);
  EXPECT_LE(files.text(current()).size(), 100u);
}

// A disk that fills up leaves half a line; the diagnostics say once that the log stopped, and
// standard error goes on.
TEST_F(LogFolder, ADiskThatFillsUpStopsTheLogAndSaysSoOnce) {
  std::ostringstream errors;
  ProgramDiagnostics diagnostics(errors);
  diagnostics.open_log(open(), "start line");
  files.disk_room = 10;
  diagnostics.log_line("the line that does not fit");
  diagnostics.write_line("a line for standard error");
  diagnostics.log_line("another");
  EXPECT_EQ(errors.str(), "nuvro: the log " + current().string() +
                              " can no longer be written (No space left on device); nothing more goes into it\n"
                              "a line for standard error\n");
}

TEST(StartLine, NamesTheProgramTheSystemTheRuntimeAndTheInstallation) {
  EXPECT_EQ(start_line("Nuvro", "1.2.3", {"Windows 10.0.19045.3803", "WebView2 145.0.3800.47 (stable channel)", "per user", {}}),
            "Nuvro 1.2.3 started; system: Windows 10.0.19045.3803; web view runtime: WebView2 145.0.3800.47 (stable "
            "channel); installed: per user");
}

TEST(StartLine, SaysWhenTheDataFolderIsOnANetworkPathOrTooLongForTheRuntimesCaches) {
  // Long folders: "C:\" and a name, as long as the caches allow, and one character more.
  const std::string at_most(longest_data_folder_for_caches - 3, 'a'), one_more(longest_data_folder_for_caches - 2, 'a');
  const std::string share = R"(; data folder "\\\\server\\profiles\\日本\\com.nuvro.desktop" is on a network path, where)"
                            " the runtime's data may be slow, lost or locked by another computer";
  const struct {
    const char* name;
    DataFolderPlace place;
    std::string said;
  } cases[] = {
      {"a short local folder", {R"(C:\Users\Zoë\AppData\Local\com.nuvro.desktop)", 42, false}, ""},
      {"the longest the caches allow", {R"(C:\)" + at_most, longest_data_folder_for_caches, false}, ""},
      {"one character more", {R"(C:\)" + one_more, longest_data_folder_for_caches + 1, false},
       R"(; data folder "C:\\)" + one_more + "\" is 117 characters long, too long for the runtime's caches (116 at most)"},
      {"a share", {R"(\\server\profiles\日本\com.nuvro.desktop)", 36, true}, share},
      {"a long share", {R"(\\server\profiles\日本\com.nuvro.desktop)", 130, true},
       share + ", and is 130 characters long, too long for the runtime's caches (116 at most)"},
  };
  for (const auto& c : cases) {
    const StartFacts facts{"Windows 10.0.19045", "WebView2 145.0.3800.47 (stable channel)", "per user", c.place};
    EXPECT_EQ(start_line("Nuvro", "1.2.3", facts),
              "Nuvro 1.2.3 started; system: Windows 10.0.19045; web view runtime: WebView2 145.0.3800.47 (stable channel); "
              "installed: per user" + c.said)
        << c.name;
  }
}

}  // namespace
}  // namespace nuvro
