// The program's diagnostics on Windows: the log's files (two processes at once among them), the
// start line's facts, crash dump housekeeping.
#include "windows/layer_test_support.hpp"

#include <chrono>
#include <map>
#include <regex>

#include "base/log_file.hpp"
#include "platform/windows/diagnostics/crash_dumps.hpp"
#include "platform/windows/diagnostics/log_files.hpp"
#include "platform/windows/diagnostics/start_facts.hpp"

namespace nuvro::windows_platform {
namespace {

namespace fs = std::filesystem;

// Empties the folder before use, since a failed ASSERT leaves a test before its own removal at the
// end. Each test needs a name of its own, or it would wipe another's files.
fs::path fresh_folder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(LogFiles, AppendWhileOthersReadAndRenameAndRefuseAFolder) {
  const fs::path folder = fresh_folder(L"nuvro-log-files");
  WindowsLogFiles files;
  {
    auto file = files.open(folder / L"nuvro.log");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->append("one\n"));
    // Another program may read the log, and rename it, while it is open.
    HANDLE reader = CreateFileW((folder / L"nuvro.log").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    ASSERT_TRUE((*file)->append("two\n"));
    EXPECT_EQ((*file)->size(), 8u);
    EXPECT_EQ((*file)->identity(), files.identity_at(folder / L"nuvro.log"));
    ASSERT_FALSE(files.rename(folder / L"nuvro.log", folder / L"nuvro.previous.log"));
    EXPECT_EQ((*file)->identity(), files.identity_at(folder / L"nuvro.previous.log"));
    EXPECT_FALSE(files.identity_at(folder / L"nuvro.log"));
    // A file open here is replaced by a rename over it, as another copy turns the log over.
    auto other = files.open(folder / L"nuvro.log");
    ASSERT_TRUE(other);
    EXPECT_FALSE(files.rename(folder / L"nuvro.log", folder / L"nuvro.previous.log"));
  }
  auto again = files.open(folder / L"nuvro.previous.log");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->size(), 0u);
  again->reset();
  EXPECT_FALSE(files.open(folder));  // a folder is no log
  EXPECT_TRUE(files.lock_turn_over(folder));
  fs::remove_all(folder);
}

// A writer of the two-process test, when this program was started as one: NUVRO_LOG_WRITER names
// it ("quiet", "busy", "first", "second"), NUVRO_LOG_FOLDER the log's folder. The quiet one
// writes its start line, says so and waits before its twenty lines.
constexpr std::uint64_t shared_log_limit = 16 * 1024;
void write_as_a_log_writer(const std::wstring& name) {
  WindowsLogFiles files;
  wchar_t folder[MAX_PATH]{};
  GetEnvironmentVariableW(L"NUVRO_LOG_FOLDER", folder, MAX_PATH);
  auto log = LogFile::open(folder, files, shared_log_limit);
  if (!log) ExitProcess(2);
  const std::string text = to_utf8_lossy(name);
  const auto write = [&](const std::string& line) {
    if ((*log)->write_line(line, std::chrono::system_clock::now()).outcome != LogFile::Outcome::written) ExitProcess(3);
  };
  int lines = name == L"busy" ? 4000 : 2000;
  if (name == L"quiet") {
    write("quiet started");
    SetEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\nuvro-log-test-opened"));
    WaitForSingleObject(OpenEventW(SYNCHRONIZE, FALSE, L"Local\\nuvro-log-test-go"), INFINITE);
    lines = 20;
  }
  for (int i = 0; i < lines; ++i) write(text + " " + std::to_string(i));
  ExitProcess(0);
}

HANDLE start_log_writer(const wchar_t* name, const fs::path& folder) {
  SetEnvironmentVariableW(L"NUVRO_LOG_WRITER", name);
  SetEnvironmentVariableW(L"NUVRO_LOG_FOLDER", folder.c_str());
  wchar_t program[MAX_PATH]{};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=LogFiles.TwoProcessesShareOneLog*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"NUVRO_LOG_WRITER", nullptr);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

bool ended_well(HANDLE process) {
  DWORD code = 1;
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code == 0;
}

// Each writer's lines, by number, after checking that every line is whole and each file within
// its limit.
std::map<std::string, std::vector<int>> kept_log_lines(const fs::path& folder) {
  std::map<std::string, std::vector<int>> numbers;
  const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\w+) (\d+|started))");
  for (const wchar_t* name : {L"nuvro.previous.log", L"nuvro.log"}) {
    // Within the limit, give or take the line the other copy wrote at the same moment.
    EXPECT_LE(fs::file_size(folder / name), shared_log_limit + 64);
    std::ifstream file(folder / name, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, whole)) << line;
      if (match.size() == 3 && match[2] != "started") numbers[match[1]].push_back(std::stoi(match[2]));
    }
  }
  EXPECT_GT(fs::file_size(folder / L"nuvro.previous.log") + fs::file_size(folder / L"nuvro.log"), shared_log_limit);
  return numbers;
}

// The kept ones are a writer's last ones, none missing among them.
bool last_ones(const std::vector<int>& numbers, int count) {
  for (std::size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i] != numbers[i - 1] + 1) return false;
  return numbers.empty() || numbers.back() == count - 1;
}

// Two copies of the program write one log across many turn-overs: a busy one, and a quiet one that
// opened the log before the busy one's turn-overs and writes after them; then two at once.
TEST(LogFiles, TwoProcessesShareOneLogAcrossTurnOvers) {
  wchar_t writer[16]{};
  if (GetEnvironmentVariableW(L"NUVRO_LOG_WRITER", writer, 16)) write_as_a_log_writer(writer);

  const fs::path folder = fresh_folder(L"nuvro-log-two-processes");
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, L"Local\\nuvro-log-test-opened");
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"Local\\nuvro-log-test-go");
  HANDLE quiet = start_log_writer(L"quiet", folder);
  ASSERT_TRUE(quiet && opened && go);
  const HANDLE either[] = {opened, quiet};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), WAIT_OBJECT_0) << "the quiet writer ended early";
  HANDLE busy = start_log_writer(L"busy", folder);
  ASSERT_TRUE(busy && ended_well(busy));
  SetEvent(go);
  ASSERT_TRUE(ended_well(quiet));
  CloseHandle(opened);
  CloseHandle(go);
  auto numbers = kept_log_lines(folder);
  EXPECT_EQ(numbers["quiet"].size(), 20u);
  EXPECT_TRUE(last_ones(numbers["quiet"], 20));
  EXPECT_TRUE(last_ones(numbers["busy"], 4000));

  const fs::path together = fresh_folder(L"nuvro-log-two-at-once");
  HANDLE first = start_log_writer(L"first", together), second = start_log_writer(L"second", together);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(ended_well(first));
  ASSERT_TRUE(ended_well(second));
  numbers = kept_log_lines(together);
  EXPECT_TRUE(last_ones(numbers["first"], 2000));
  EXPECT_TRUE(last_ones(numbers["second"], 2000));
  fs::remove_all(folder);
  fs::remove_all(together);
}

// The previous file's name taken by a folder, or the file held by a reader that does not let it
// be renamed: the log stays within its limit.
TEST(LogFiles, ALogThatCannotBeTurnedOverKeepsItsBound) {
  const fs::path folder = fresh_folder(L"nuvro-log-taken");
  WindowsLogFiles files;
  for (const bool reader : {false, true}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (reader)
      std::ofstream(folder / L"nuvro.previous.log") << "the previous run's lines\n";
    else
      fs::create_directories(folder / L"nuvro.previous.log");
    auto log = LogFile::open(folder, files, 1000);
    ASSERT_TRUE(log);
    HANDLE holding = reader ? CreateFileW((folder / L"nuvro.log").c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)
                            : INVALID_HANDLE_VALUE;
    ASSERT_TRUE(!reader || holding != INVALID_HANDLE_VALUE);
    int left_out = 0;
    for (int i = 0; i < 100; ++i)
      if ((*log)->write_line("line " + std::to_string(i), std::chrono::system_clock::now()).outcome ==
          LogFile::Outcome::full)
        ++left_out;
    if (holding != INVALID_HANDLE_VALUE) CloseHandle(holding);
    EXPECT_GT(left_out, 0) << (reader ? "a reader" : "a folder");
    EXPECT_LE(fs::file_size(folder / L"nuvro.log"), 1000u) << (reader ? "a reader" : "a folder");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "nothing moved aside or lost";
  }
  fs::remove_all(folder);
}

// Wine 8 makes no links (CreateSymbolicLinkW reports success and makes nothing, and reparse points
// cannot be set): the Wine run leaves this case out by name, and real Windows runs it.
TEST(LogFiles, RefuseALinkAtTheName) {
  const fs::path folder = fresh_folder(L"nuvro-log-link");
  std::ofstream(folder / L"target.txt") << "kept";
  CreateSymbolicLinkW((folder / L"linked.log").c_str(), (folder / L"target.txt").c_str(),
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW((folder / L"linked.log").c_str());
  ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      << "no link could be planted (error " << GetLastError() << "): nothing to judge";
  EXPECT_FALSE(WindowsLogFiles().open(folder / L"linked.log"));
  EXPECT_EQ(fs::file_size(folder / L"target.txt"), 4u);
  fs::remove_all(folder);
}

TEST(StartFacts, PhrasesForTheSystemTheRuntimeAndTheInstallation) {
  // The fourth number and the release name are optional, and each is left out of the phrase along
  // with its punctuation when absent.
  EXPECT_EQ(operating_system_description(10, 0, 19045, 3803, L"22H2"), "Windows 10.0.19045.3803 (22H2)");
  EXPECT_EQ(operating_system_description(6, 1, 7601, std::nullopt, std::nullopt), "Windows 6.1.7601");

  // The runtime is found by the path of its library; the phrase shows the folder that remains once
  // this tail is cut off.
  const std::wstring dll_tail = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::wstring installed = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\145.0.3800.47";
  EXPECT_EQ(web_view_runtime_description(FoundRuntime{installed + dll_tail, L"145.0.3800.47", RuntimeKind::installed}),
            "WebView2 145.0.3800.47 (stable channel) at " + to_utf8_lossy(installed));
  // The channel is taken from the word after the version number, and a version without such a word
  // counts as stable. A fixed folder is named as such in place of a channel.
  EXPECT_EQ(web_view_runtime_description(FoundRuntime{L"C:\\b" + dll_tail, L"130.0.2849.5 beta", RuntimeKind::installed}),
            "WebView2 130.0.2849.5 (beta channel) at C:\\b");
  EXPECT_EQ(web_view_runtime_description(FoundRuntime{L"C:\\Nuvro\\runtime" + dll_tail, L"120.0.2210.91",
                                                      RuntimeKind::fixed_folder}),
            "WebView2 120.0.2210.91 (fixed folder) at C:\\Nuvro\\runtime");
  EXPECT_EQ(web_view_runtime_description(std::nullopt), "none found");

  const std::wstring per_user = L"C:\\Users\\u\\AppData\\Local\\Programs\\Nuvro";
  // Folders match regardless of letter case and of a trailing backslash.
  EXPECT_EQ(installation_description(L"c:\\users\\U\\AppData\\Local\\Programs\\Nuvro\\", per_user, L"C:\\Program Files\\Nuvro"),
            "per user");
  EXPECT_EQ(installation_description(L"C:\\Program Files\\Nuvro", per_user, L"C:\\Program Files\\Nuvro"), "per machine");
  EXPECT_EQ(installation_description(L"C:\\Users\\u\\Downloads", per_user, L"C:\\Program Files\\Nuvro"), "not installed");
  EXPECT_EQ(installation_description(L"C:\\Users\\u\\Downloads", std::nullopt, L""), "not installed");
}

TEST(CrashDumps, TheNewestFiveStayAndEachIsReportedOnce) {
  std::vector<std::wstring> names;
  for (int day = 10; day < 17; ++day) names.push_back(L"nuvro-202612" + std::to_wstring(day) + L"-120000-42.dmp");
  // Newest first, so the expected oldest-first results show that the plan does not rely on the
  // order of its input.
  std::reverse(names.begin(), names.end());

  auto plan = plan_dump_housekeeping(names, L"");
  // Seven dumps less the five that stay leaves the two oldest, of the 10th and 11th.
  EXPECT_EQ(plan.remove, (std::vector<std::wstring>{L"nuvro-20261210-120000-42.dmp", L"nuvro-20261211-120000-42.dmp"}));
  // The report covers the dumps due for removal too, so they are mentioned before they disappear.
  EXPECT_EQ(plan.report.size(), 7u);
  EXPECT_EQ(plan.report.front(), L"nuvro-20261210-120000-42.dmp");

  // The second argument is the last dump already reported. Only later names follow: after the 15th
  // just the 16th, and after the 16th none. The date in the name makes text order the same as time
  // order.
  plan = plan_dump_housekeeping(names, L"nuvro-20261215-120000-42.dmp");
  EXPECT_EQ(plan.report, (std::vector<std::wstring>{L"nuvro-20261216-120000-42.dmp"}));
  EXPECT_TRUE(plan_dump_housekeeping(names, L"nuvro-20261216-120000-42.dmp").report.empty());
}

}  // namespace
}  // namespace nuvro::windows_platform
