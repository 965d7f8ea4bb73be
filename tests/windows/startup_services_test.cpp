// Start-up services of Windows: random bytes, the configuration thread, command lines.
#include "windows/layer_test_support.hpp"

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

}  // namespace
}  // namespace nuvro::windows_platform
