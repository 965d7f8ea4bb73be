/*
 * Exercises the program's log from the bottom up: the timestamp, the size-limited LogFile that
 * turns over into a previous file, ProgramDiagnostics, which writes to a stream and to the log,
 * and the text of the start line. The file tests share a fixture that gives each one a folder of
 * its own. ProgramDiagnostics accepts lines before open_log and holds them until the log exists.
 * Tests that compare logged text cut 25 characters first, 24 for the timestamp and one for the
 * space.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/log_file.hpp"
#include "base/program_diagnostics.hpp"
#include "main/program_log.hpp"
#include "support/test_append_file.hpp"

namespace nuvro {
namespace {

namespace fs = std::filesystem;

// A file that does not exist gives an empty vector and no error, so callers notice it through the
// size or content they expect.
std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream stream(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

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
    auto log = LogFile::open(folder / "logs", testing::open_stream_append_file, limit);
    // ASSERT_TRUE works only in functions that return void, so a failed open is recorded here and
    // handed back as a null pointer; the caller has to stop before using it.
    EXPECT_TRUE(log) << (log ? "" : log.error());
    return log ? std::move(*log) : nullptr;
  }
  fs::path current() const { return folder / "logs" / "nuvro.log"; }
  fs::path previous() const { return folder / "logs" / "nuvro.previous.log"; }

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
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(log->write_line("line " + std::to_string(i) + "   ", when));
  EXPECT_EQ(lines_of(previous()), (std::vector<std::string>{"2026-12-16T00:00:00.000Z line 2   ",
                                                            "2026-12-16T00:00:00.000Z line 3   "}));
  EXPECT_EQ(lines_of(current()), (std::vector<std::string>{"2026-12-16T00:00:00.000Z line 4   "}));
}

TEST_F(LogFolder, AReopenedLogCountsWhatItAlreadyHolds) {
  const auto when = std::chrono::system_clock::now();
  {
    // The inner block destroys the first log, so the second has to learn its size from the file.
    // The two lines take 35 bytes each and "second run" takes 36: 70 + 36 = 106 passes the limit
    // of 100. A count that began at zero would keep all three in one file.
    auto log = open(100);
    ASSERT_TRUE(log->write_line("first run", when));
    ASSERT_TRUE(log->write_line("first run", when));
  }
  auto log = open(100);
  ASSERT_TRUE(log->write_line("second run", when));
  ASSERT_EQ(lines_of(previous()).size(), 2u);
  ASSERT_EQ(lines_of(current()).size(), 1u);
  EXPECT_NE(lines_of(current())[0].find("second run"), std::string::npos);
}

TEST_F(LogFolder, ALineLongerThanTheLimitIsStillWrittenWhole) {
  auto log = open(50);
  const std::string long_line(200, 'x');
  // This line takes 25 + 200 + 1 = 226 bytes against a limit of 50. It is neither cut nor refused;
  // the next line then finds the file over its limit and starts a new one.
  ASSERT_TRUE(log->write_line(long_line, std::chrono::system_clock::now()));
  ASSERT_TRUE(log->write_line("after", std::chrono::system_clock::now()));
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
  // The thread number is captured by value because the loop changes t while threads run;
  // diagnostics is captured by reference and outlives them, as they are joined below.
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&diagnostics, t] {
      for (int i = 0; i < lines_each; ++i)
        diagnostics.write_line("[thread " + std::to_string(t) + "] refused call " + std::to_string(i) +
                               " with the key \"AAAAAAAAAAAAAAAAAAAA\"");
    });
  // The stream and the file may be read only once no thread writes to them any more.
  for (auto& writer : writers) writer.join();

  // regex_match has to cover the whole line, so two lines run together or a piece of one inside
  // another fail, as does a lost character.
  const std::regex whole(R"(\[thread \d\] refused call \d+ with the key "A{20}")");
  std::istringstream stream(errors.str());
  int seen = 0;
  for (std::string line; std::getline(stream, line); ++seen) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(seen, threads * lines_each);
  const auto logged = lines_of(current());
  // 8 threads with 400 lines each give 3200, plus the start line at index 0, which the loop below
  // skips because it does not fit the pattern.
  ASSERT_EQ(logged.size(), 1u + threads * lines_each);
  for (std::size_t i = 1; i < logged.size(); ++i) ASSERT_TRUE(std::regex_match(logged[i].substr(25), whole)) << logged[i];
}

TEST_F(LogFolder, ALogThatCannotBeOpenedIsSaidOnceAndTheRunGoesOn) {
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so a plain file already holds the
  // name "logs" when the open below needs a folder there.
  std::ofstream(folder / "logs") << "a file where the folder should be";
  auto log = LogFile::open(folder / "logs", testing::open_stream_append_file);
  ASSERT_FALSE(log);
  EXPECT_NE(log.error().find((folder / "logs").string()), std::string::npos) << log.error();
}

TEST(StartLine, NamesTheProgramTheSystemTheRuntimeAndTheInstallation) {
  // The text has no line end of its own; write_line adds that.
  EXPECT_EQ(start_line("Nuvro", "1.2.3", {"Windows 10.0.19045.3803", "WebView2 145.0.3800.47 (stable channel)", "per user"}),
            "Nuvro 1.2.3 started; system: Windows 10.0.19045.3803; web view runtime: WebView2 145.0.3800.47 (stable "
            "channel); installed: per user");
}

}  // namespace
}  // namespace nuvro
