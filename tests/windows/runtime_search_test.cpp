// The WebView2 runtime's interfaces, its search by the loader's rules and the hand-over, against the stand-in runtime.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- the WebView2 runtime's interfaces, the loader and the adapter, against the stand-in runtime

TEST(WebView2Interfaces, TheIidsAreThoseOfMicrosoftsIdl) {
  // Pairs the GUID each interface declares with its expected text. A wrong IID would still compile
  // and show up only at run time, when QueryInterface refuses it.
  struct Case {
    GUID declared;
    const char* idl;
  };
  const Case cases[] = {
      {webview2::ICoreWebView2Deferral::iid, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0"},
      {webview2::ICoreWebView2::iid, "76eceacb-0462-4d94-ac83-423a6793775e"},
      {webview2::ICoreWebView2Environment::iid, "b96d755e-0319-4e92-a296-23436f46a1fc"},
      {webview2::ICoreWebView2Environment10::iid, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0"},
      {webview2::ICoreWebView2Controller::iid, "4d00c0d1-9434-4eb6-8078-8697a560334f"},
      {webview2::ICoreWebView2WebResourceRequestedEventArgs::iid, "453e667f-12c7-49d4-be6d-ddbe7956f57a"},
      {webview2::ICoreWebView2EnvironmentOptions::iid, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"},
      {webview2::ICoreWebView2EnvironmentOptions7::iid, "c48d539f-e39f-441c-ae68-1f66e570bdc5"},
  };
  for (const auto& c : cases) {
    // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough for
    // StringFromGUID2 to succeed.
    wchar_t text[40]{};
    StringFromGUID2(c.declared, text, 40);
    std::string declared = to_utf8_lossy(text);
    // StringFromGUID2 writes upper-case hex digits while the table is in lower case; without this
    // step equal GUIDs would differ as text.
    std::transform(declared.begin(), declared.end(), declared.begin(), [](char ch) { return std::tolower(ch); });
    EXPECT_EQ(declared, "{" + std::string(c.idl) + "}");
  }
}

using RuntimeSearch = LoaderState;

// Each case sets up the registry, the environment and the files, then runs the real search. Most
// cases install a second runtime that would win if the rule under test were missing, so the
// version found shows which rule decided.
TEST_F(RuntimeSearch, FindsTheRuntimeByTheLoadersRules) {
  using standin::Scope;
  // An empty `version` selects the failure checks, which ignore `kind` and `path_part`; with a
  // version those two are checked and `debugger_line` is ignored.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The channel's name follows the number outside the stable channel, as in "132.0.2900.1 dev";
    // a stable runtime is the bare number.
    std::optional<std::wstring> version;  // nothing: no runtime found
    RuntimeKind kind = RuntimeKind::installed;
    std::wstring path_part;  // a part of the found DLL's path
    std::string debugger_line = {};  // a line the search writes to the debugger output
  };
  // The absolute path is used for creating the folder. The cases that set the variable pass the
  // bare name instead, so the search has to resolve it against the program's folder.
  const std::filesystem::path fixed = program_folder() / L"nuvro-fixed-runtime";
  const std::vector<Case> cases = {
      {"nothing registered", [] {}, std::nullopt, RuntimeKind::installed, L""},
      {"machine-wide before per user",
       [] {
         // The per-user runtime is the newer one, 121 against 120, and still loses: the place of
         // registration decides here, not the higher version.
         install(Scope::user, L"stable", L"121.0.2277.83");
         install(Scope::machine, L"stable", L"120.0.2210.91");
       },
       L"120.0.2210.91", RuntimeKind::installed, L"Program Files (x86)"},
      {"the channel before machine or user: a per-user runtime beats a machine-wide Beta",
       [] {
         // Beta has both the machine-wide place and the higher version in its favour. Stable wins
         // all the same, so channels are compared first and machine or user only within one
         // channel.
         install(Scope::machine, L"beta", L"130.0.2849.5");
         install(Scope::user, L"stable", L"121.0.2277.83");
       },
       L"121.0.2277.83", RuntimeKind::installed, L"AppData"},
      {"the most stable channel first",
       [] {
         install(Scope::machine, L"canary", L"133.0.3000.0");
         install(Scope::user, L"dev", L"132.0.2900.1");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"a release-channel preference of 1 reverses the order",
       [] {
         // By the default order stable would be found; Canary can win only if the variable is
         // read.
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::user, L"canary", L"133.0.3000.0");
         SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1");
       },
       L"133.0.3000.0 canary", RuntimeKind::installed, L"Edge SxS"},
      {"the same preference as a policy value",
       [] {
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::user, L"beta", L"130.0.2849.5");
         policy(HKEY_CURRENT_USER, L"ReleaseChannelPreference", L"1");
       },
       L"130.0.2849.5 beta", RuntimeKind::installed, L"Edge Beta"},
      {"the least stable first by search kind",
       [] {
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::machine, L"dev", L"132.0.2900.1");
         SetEnvironmentVariableW(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"only the channels listed, an unknown entry counting as stable",
       [] {
         // Stable would win the default search, so finding Dev shows that the list has shut it
         // out.
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::machine, L"dev", L"132.0.2900.1");
         install(Scope::machine, L"canary", L"133.0.3000.0");
         SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNELS", L"3, 2");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"a version below the minimum is skipped",
       [] {
         // The two versions differ by one in the last number, on either side of the limit:
         // 101.0.1210.38 is refused although machine-wide comes first, and 101.0.1210.39, the
         // minimum itself, is accepted.
         install(Scope::machine, L"stable", L"101.0.1210.38");
         install(Scope::user, L"stable", L"101.0.1210.39");
       },
       L"101.0.1210.39", RuntimeKind::installed, L"AppData"},
      {"only a version below the minimum: none, and the debugger hears why",
       [] { install(Scope::machine, L"stable", L"100.0.1185.39"); }, std::nullopt, RuntimeKind::installed, L"",
       "WebView2: Skipping the WebView2 runtime 100.0.1185.39 at C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\"
       "Application\\100.0.1185.39: it is older than the minimum version 101.0.1210.39."},
      {"a policy for every program (*) counts",
       [] {
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::user, L"beta", L"130.0.2849.5");
         policy(HKEY_LOCAL_MACHINE, L"ReleaseChannelPreference", L"1", L"*");
       },
       L"130.0.2849.5 beta", RuntimeKind::installed, L"Edge Beta"},
      {"within a hive, the program's own policy value comes before the one for every program",
       [] {
         // The two values contradict each other: 1 would lead to Beta, 0 leads to stable. The
         // stable result shows that the program's own value was taken.
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::user, L"beta", L"130.0.2849.5");
         policy(HKEY_CURRENT_USER, L"ReleaseChannelPreference", L"1", L"*");
         policy(HKEY_CURRENT_USER, L"ReleaseChannelPreference", L"0");
       },
       L"120.0.2210.91", RuntimeKind::installed, L"Program Files (x86)"},
      {"the machine's policies before the user's: its value for every program beats the user's for this one",
       [] {
         // The same two values as in the case before, but with the one for every program in the
         // machine's hive. The result turns to Beta, so the hive is compared before the name.
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::user, L"beta", L"130.0.2849.5");
         policy(HKEY_LOCAL_MACHINE, L"ReleaseChannelPreference", L"1", L"*");
         policy(HKEY_CURRENT_USER, L"ReleaseChannelPreference", L"0");
       },
       L"130.0.2849.5 beta", RuntimeKind::installed, L"Edge Beta"},
      {"a registered folder without the DLL is skipped",
       [] {
         // The last argument leaves out the DLL: the folder is registered, but there is nothing in
         // it to load.
         install(Scope::machine, L"stable", L"120.0.2210.91", false);
         install(Scope::user, L"beta", L"130.0.2849.5");
       },
       L"130.0.2849.5 beta", RuntimeKind::installed, L"Edge Beta"},
      {"a value that is not a path, or whose folder is no version, is skipped",
       [] {
         // Both stable entries are unusable for different reasons: the machine's path ends in
         // "current", which does not parse as a version, and the user's value is a number instead
         // of a string. The search has to pass over both and go on to Dev.
         const std::wstring folder = standin::install_runtime(standin_dll(), Scope::machine, L"stable", L"current");
         const DWORD number = 7;
         RegSetKeyValueW(HKEY_CURRENT_USER, standin::channel_key(L"stable").c_str(), L"EBWebView", REG_DWORD, &number,
                         sizeof number);  // the 32-bit view is the same key for HKCU
         install(Scope::user, L"dev", L"132.0.2900.1");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"an empty folder variable counts as unset",
       [] {
         install(Scope::user, L"stable", L"121.0.2277.83");
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
       },
       L"121.0.2277.83", RuntimeKind::installed, L"AppData"},
      {"a fixed folder by variable, relative to the program's folder",
       [fixed] {
         install(Scope::user, L"stable", L"121.0.2277.83");
         standin::install_fixed_runtime(standin_dll(), fixed.wstring());
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"nuvro-fixed-runtime");
       },
       L"145.0.3800.47", RuntimeKind::fixed_folder, L"nuvro-fixed-runtime\\EBWebView\\x64"},
      {"a fixed folder by policy",
       [fixed] {
         // No runtime is registered here, so the version can only come from the folder the policy
         // names.
         standin::install_fixed_runtime(standin_dll(), fixed.wstring());
         policy(HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", fixed.wstring());
       },
       L"145.0.3800.47", RuntimeKind::fixed_folder, L"nuvro-fixed-runtime\\EBWebView\\x64"},
      {"a fixed folder whose DLL has no version string is no runtime",
       [fixed] {
         // A usable installed runtime is present, so finding nothing also shows that a bad fixed
         // folder does not fall back to it.
         install(Scope::user, L"stable", L"121.0.2277.83");
         // This comes before the copy because CopyFileW creates no folders; its FALSE argument
         // lets it replace the DLL put here.
         standin::install_fixed_runtime(standin_dll(), fixed.wstring());
         // A program of the build without a version block in the DLL's place.
         ASSERT_TRUE(CopyFileW((program_folder() / L"nuvro-window-probe.exe").c_str(),
                               (fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").c_str(), FALSE));
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"nuvro-fixed-runtime");
       },
       std::nullopt, RuntimeKind::installed, L""},
      {"a fixed folder without a runtime: no fallback to installed runtimes",
       [] {
         install(Scope::user, L"stable", L"121.0.2277.83");
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\no-runtime-here");
       },
       std::nullopt, RuntimeKind::installed, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Variables and registrations outlive a case. A fixed folder left set, for example, would hide
    // the installed runtimes of the next one.
    clear();
    c.arrange();
    // Has to exist before the search starts, so that the lines written during it are caught.
    DebuggerOutput debugger;
    auto found = find_webview2_runtime();
    if (!c.version) {
      // The message reads `found->dll_path` only when the assertion fails, which is when there is
      // a value to read.
      ASSERT_FALSE(found.ok()) << to_utf8_lossy(found->dll_path);
      // The HRESULT form of ERROR_FILE_NOT_FOUND. HRESULT is signed, so the value is cast before
      // it is compared with the unsigned constant.
      EXPECT_EQ(static_cast<std::uint32_t>(found.error().value()), 0x80070002u);
      ASSERT_FALSE(DebuggerOutput::lines().empty());
      // The summary has to be the last line. It is checked before the version query below, which
      // could write further lines.
      EXPECT_EQ(DebuggerOutput::lines().back(),
                "WebView2: Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.");
      EXPECT_FALSE(available_webview2_version().ok());
      if (!c.debugger_line.empty()) {
        // A skipped runtime is reported before the summary, so the line is looked for anywhere in
        // the output.
        EXPECT_NE(std::find(DebuggerOutput::lines().begin(), DebuggerOutput::lines().end(), c.debugger_line),
                  DebuggerOutput::lines().end())
            << ::testing::PrintToString(DebuggerOutput::lines());
      }
      // Nothing was found, so the checks below would read a result that does not exist.
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(to_utf8_lossy(found->version), to_utf8_lossy(*c.version));
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_NE(found->dll_path.find(c.path_part), std::wstring::npos) << to_utf8_lossy(found->dll_path);
    EXPECT_TRUE(found->dll_path.ends_with(L"\\EmbeddedBrowserWebView.dll"));
    // The version query has to agree with the search, including the channel's name at the end.
    EXPECT_EQ(to_utf8_lossy(*available_webview2_version()), to_utf8_lossy(*c.version));
  }
}

TEST(RuntimeVersions, AreFourNumbers) {
  EXPECT_EQ(parse_runtime_version(L"120.0.2210.91"), (RuntimeVersion{120, 0, 2210, 91}));
  // Covers too few and too many parts, letters, an empty part, a channel suffix and a number too
  // large for 32 bits. The suffix is refused here although the search's own version text carries
  // one.
  for (const wchar_t* bad : {L"", L"120.0.2210", L"120.0.2210.91.1", L"120.0.2210.x", L"current", L"120..2210.91",
                             L"120.0.2210.91 beta", L"99999999999.0.0.0"})
    EXPECT_FALSE(parse_runtime_version(bad)) << to_utf8_lossy(bad);
  EXPECT_LT(*parse_runtime_version(L"101.0.1210.38"), minimum_runtime_version);
  // Compared as text, "99" would sort after "100"; the parts have to be compared as numbers.
  EXPECT_LT(*parse_runtime_version(L"99.0.9999.0"), *parse_runtime_version(L"100.0.0.0"));
}

using HandOver = LoaderState;

// Environment creation through the loader; the outcome the program's handler hears.
HRESULT create_environment(const std::wstring& data_folder) {
  // Empty means that the handler has not been called yet. A plain HRESULT could not say so, since
  // S_OK is zero.
  std::optional<HRESULT> outcome;
  auto options = make_environment_options({});
  auto completed = make_handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT result, webview2::ICoreWebView2Environment* created) {
        // Success without an environment is turned into E_POINTER, so S_OK from this helper also
        // means that an environment was delivered.
        outcome = SUCCEEDED(result) && !created ? E_POINTER : result;
      });
  const auto started = create_webview2_environment(data_folder, options.Get(), completed.Get());
  // An error at the start is returned at once, without waiting for the handler.
  if (!started) return static_cast<HRESULT>(started.error().value());
  // The completion arrives through this thread's messages, so blocking without pumping them would
  // hang. The handler also writes to a local by reference, so the function must not return before
  // it has run.
  pump_until([&] { return outcome.has_value(); });
  return *outcome;
}

TEST_F(HandOver, TheRuntimeGetsTheDataFolderAfterTheOverrides) {
  StandinRecords records;
  records.script({});
  install(standin::Scope::user, L"stable", L"145.0.3800.47");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"the program's folder", [] {}, L"C:\\program-data"},
      {"by variable", [] { SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\variable-data"); },
       L"C:\\variable-data"},
      {"by policy, relative to the program's folder",
       [] { policy(HKEY_CURRENT_USER, L"UserDataFolder", L"policy-data"); },
       (program_folder() / L"policy-data").wstring()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The overrides are undone one by one because the runtime installed above has to stay for all
    // cases. Otherwise the variable of the second case would still be set in the third, which
    // tests the policy.
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, policies);
    c.arrange();
    // Records are counted from this mark, so each case sees its own single hand-over and not those
    // of earlier cases.
    records.mark();
    EXPECT_EQ(create_environment(L"C:\\program-data"), S_OK);
    const auto handed = records.named("call", "CreateWebViewEnvironmentWithOptionsInternal");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].at("user_data_folder"), json::value(to_utf8_lossy(c.expected)));
    EXPECT_EQ(handed[0].at("check_running_instance"), json::value(true));
    EXPECT_EQ(handed[0].at("runtime_type"), json::value(0));
  }
}

TEST_F(HandOver, AFailedCompletionIsRepeatedOnceBeforeItIsReported) {
  StandinRecords records;
  install(standin::Scope::user, L"stable", L"145.0.3800.47");
  // With one failure the second hand-over succeeds: S_OK after 2. With two, the repeat fails as
  // well and E_FAIL is reported, still after 2, so there is no third try. With none, 1 is enough.
  for (const auto& [failures, expected, hand_overs] :
       std::vector<std::tuple<int, HRESULT, size_t>>{{1, S_OK, 2}, {2, E_FAIL, 2}, {0, S_OK, 1}}) {
    SCOPED_TRACE(failures);
    // The "case" value comes to 21, 22 and 10, so no two rounds use the same script.
    records.script({{"environment_failures", failures}, {"case", hand_overs * 10 + failures}});
    records.mark();
    EXPECT_EQ(create_environment(L"C:\\program-data"), expected);
    EXPECT_EQ(records.named("call", "CreateWebViewEnvironmentWithOptionsInternal").size(), hand_overs);
  }
}

TEST_F(HandOver, ARuntimeThatCannotTakeItFailsWithTheSystemsError) {
  StandinRecords records;
  records.script({});
  struct Case {
    const char* name;
    const wchar_t* version;  // a folder of its own: a DLL loaded once stays loaded
    // Puts the unusable file at the DLL's path; the folder is registered before this is called.
    std::function<void(const std::filesystem::path& dll)> make;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"no hand-over export", L"145.0.3800.1",
       [](const std::filesystem::path& dll) {
         // A real system DLL loads without trouble but lacks the export, so the failure comes from
         // looking up the function: ERROR_PROC_NOT_FOUND as an HRESULT. The text file of the next
         // case already fails to load, with ERROR_BAD_EXE_FORMAT.
         wchar_t system[MAX_PATH]{};
         GetSystemDirectoryW(system, MAX_PATH);
         std::filesystem::copy_file(std::filesystem::path(system) / L"version.dll", dll,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       0x8007007F},
      {"not a DLL", L"145.0.3800.2",
       [](const std::filesystem::path& dll) { std::ofstream(dll, std::ios::binary) << "MZ, but no more"; }, 0x800700C1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder =
        standin::install_runtime(standin_dll(), standin::Scope::user, L"stable", c.version, false);
    c.make(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    // The helper returns an error from the start and one from the handler alike, so this checks
    // the code and not the stage at which it arose.
    EXPECT_EQ(static_cast<std::uint32_t>(create_environment(L"C:\\program-data")), c.expected);
    // Takes the registration away so that the next case's folder is the only one the search can
    // find.
    standin::remove_all_runtimes();
  }
}

}  // namespace
}  // namespace nuvro::windows_platform
