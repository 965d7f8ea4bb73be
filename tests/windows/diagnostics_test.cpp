// The program's diagnostics on Windows: the log file, the start line's facts, crash dump housekeeping.
#include "windows/layer_test_support.hpp"

#include "platform/windows/crash_dumps.hpp"
#include "platform/windows/log_file_opener.hpp"
#include "platform/windows/start_facts.hpp"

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

TEST(LogFileOpener, AppendsWhileOthersReadAndRefusesAFolder) {
  const fs::path folder = fresh_folder(L"nuvro-log-opener");
  {
    auto file = open_append_file(folder / L"nuvro.log");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->append("one\n"));
    // Another program may read the log, and rename it, while it is open.
    HANDLE reader = CreateFileW((folder / L"nuvro.log").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Opening succeeds only if the log's own handle shares reading, and the reader in turn has to
    // share writing because the log is open for it.
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    ASSERT_TRUE((*file)->append("two\n"));
  }
  auto again = open_append_file(folder / L"nuvro.log");
  ASSERT_TRUE(again);
  // "one\n" and "two\n" are 4 bytes each, so 8 shows that the earlier content was kept and that no
  // line ending was widened to two bytes.
  EXPECT_EQ((*again)->size_when_opened(), 8u);
  // Closes the log first; an open file can keep its folder from being removed.
  again->reset();
  EXPECT_FALSE(open_append_file(folder));  // a folder is no log
  fs::remove_all(folder);
}

// Wine 8 makes no links (CreateSymbolicLinkW reports success and makes nothing, and reparse points
// cannot be set): the Wine run leaves this case out by name, and real Windows runs it.
TEST(LogFileOpener, RefusesALinkAtTheName) {
  const fs::path folder = fresh_folder(L"nuvro-log-link");
  // The temporary stream is destroyed at the end of the statement, so the 4 bytes are on disk
  // before the link is made.
  std::ofstream(folder / L"target.txt") << "kept";
  CreateSymbolicLinkW((folder / L"linked.log").c_str(), (folder / L"target.txt").c_str(),
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // For a symbolic link this returns the attributes of the link itself and not those of its
  // target, so it tells whether a link exists.
  const DWORD attributes = GetFileAttributesW((folder / L"linked.log").c_str());
  ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      << "no link could be planted (error " << GetLastError() << "): nothing to judge";
  EXPECT_FALSE(open_append_file(folder / L"linked.log"));
  // Still 4 bytes: the refused open neither truncated the target nor wrote to it through the link.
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
