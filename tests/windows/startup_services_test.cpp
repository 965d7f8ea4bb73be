// Start-up services of Windows: random bytes, the configuration thread, command lines, the data
// folder's place.
#include "windows/layer_test_support.hpp"

#include "base/utf8_path.hpp"
#include "engine/web_view_settings.hpp"
#include "platform/windows/data_folder.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- start-up services

TEST(StartupServices, RandomBytesDifferFromCallToCall) {
  WindowsStartupPlatform platform(nullptr);
  // Both buffers start as zeros, so a fill that wrote nothing would leave them equal and fail the
  // comparison.
  std::uint8_t first[16]{}, second[16]{};
  platform.fill_random(std::span<std::uint8_t, 16>(first));
  platform.fill_random(std::span<std::uint8_t, 16>(second));
  EXPECT_NE(std::memcmp(first, second, 16), 0);
}

TEST(StartupServices, TheConfigurationThreadHasItsNameAndALargeStack) {
  WindowsStartupPlatform platform(nullptr);
  std::string name;
  std::size_t used = 0;
  // The closure fills `name` and `used` by reference and both are read straight after the call, so
  // the call must not return before the closure has ended.
  const bool ran = platform.run_on_thread("generated bexil context creation", 8 * 1024 * 1024, [&] {
    using GetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so the test program still loads where kernel32 lacks the function;
    // `name` then stays empty and the last expectation fails.
    auto get = reinterpret_cast<GetThreadDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get && SUCCEEDED(get(GetCurrentThread(), &description)) && description) {
      name.assign(description, description + wcslen(description));
      // The system allocates the description and leaves the caller to free it.
      LocalFree(description);
    }
    // Six MiB on the stack would overflow the 1 MiB of the main thread.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    // `big[0]` holds 1, so the sum is 6291456 + 1 - 1, the size of the array.
    used = sizeof big + big[0] - 1;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(used, std::size_t{6 * 1024 * 1024});
  EXPECT_EQ(name, "generated bexil context creation");
}

TEST(StartupServices, CommandLinesSplitByTheWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::string> arguments;
  } const cases[] = {
      {L"Nuvro.exe", {"Nuvro.exe"}},
      {L"\"C:\\Program Files\\Nuvro\\Nuvro.exe\" --flag", {"C:\\Program Files\\Nuvro\\Nuvro.exe", "--flag"}},
      {L"Nuvro.exe \"a b\" c\\\"d \"e\\\\\" f", {"Nuvro.exe", "a b", "c\"d", "e\\", "f"}},
      {L"Nuvro.exe \xe9t\xe9", {"Nuvro.exe", "\xc3\xa9t\xc3\xa9"}},
  };
  // In the third line `\"` gives a plain quote, while `\\"` gives one backslash and closes the
  // quoted part.
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.arguments);
}

// ---- the data folder

// The file system gets the user's folder as it is named, whatever the ANSI code page: a plain
// string's path would read UTF-8 in that code page ("ZoÃ«"), or fail for letters it lacks.
TEST(DataFolder, NamesInOtherScriptsReachTheFileSystemWhole) {
  for (const char* local : {"C:\\users\\Zoë\\AppData\\Local", "C:\\users\\日本\\AppData\\Local"}) {
    const std::string folder = data_folder_for(std::nullopt, local, "com.nuvro.desktop");
    EXPECT_EQ(folder, std::string(local) + "\\com.nuvro.desktop");
    EXPECT_EQ(path_of_utf8(folder).wstring(), to_wide(local) + L"\\com.nuvro.desktop");
    EXPECT_EQ(utf8_of(path_of_utf8(folder)), folder);
  }
}

TEST(DataFolder, ItsPlaceCountsUtf16UnitsAndSharesAreNetworkPaths) {
  const DataFolderPlace share = data_folder_place("\\\\fileserver\\profiles\\日本");
  EXPECT_TRUE(share.on_network);
  EXPECT_EQ(share.path_units, 24u);
  const DataFolderPlace local = data_folder_place("C:\\users\\Zoë\\😀");
  EXPECT_FALSE(local.on_network);
  EXPECT_EQ(local.path_units, 15u);  // the emoji is two UTF-16 units
}

}  // namespace
}  // namespace nuvro::windows_platform
