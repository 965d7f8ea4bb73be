// The Windows layer, run under Wine: icon resource, title-bar theme, start-up services, the
// top-level window, the web view host window, the file drop target, and the WebView2 adapter
// against the recording stand-in runtime.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "config/shell_config.hpp"
#include "platform/windows/dpi.hpp"
#include "platform/windows/file_drop_target.hpp"
#include "platform/windows/icon_resource.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/ole_apartment.hpp"
#include "platform/windows/system_theme.hpp"
#include "platform/windows/web_view_host.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "platform/windows/windows_run_loop.hpp"
#include "platform/windows/webview2_environment_options.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/webview2_runtime_search.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/windows_startup_platform.hpp"
#include "support/fake_shell.hpp"
#include "windows/webview2_standin/runtime_installer.hpp"

namespace nuvro::windows_platform {
namespace {

namespace json = boost::json;

// Runs the calling thread's messages until none is left.
void pump_messages() {
  // A null window takes the thread's own messages as well as those of its windows, and PM_REMOVE
  // keeps the loop from meeting the same message again. PeekMessageW does not wait, so a message
  // posted by another thread after the queue has run empty stays for the next call.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Returns a copy, since the built configuration ends with this function; a test may therefore
// change its entry without touching another's. at(0) throws on an empty window list. The tests
// below count on this entry's title, its 1280 by 820 inner size and its 1024 by 680 minimum.
WindowEntry main_entry() {
  auto built = build_shell_config(nullptr);
  EXPECT_TRUE(built.ok());
  return built->config.windows.at(0);
}

// ---- icon resource

TEST(ResourceIcon, TheProgramIconBecomesAnRgbaImageOfTheSystemSize) {
  auto bitmaps = ResourceIconSource().load_default_icon();
  // The text after << is evaluated only when the check fails, so error() is not called on a result
  // that holds a value. The same pattern is used throughout.
  ASSERT_TRUE(bitmaps.ok()) << bitmaps.error();
  auto icon = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(icon.ok()) << icon.error();
  // The expected size is derived from the system metric, not fixed, so the test holds for whatever
  // icon size the system reports.
  const int size = default_icon_dimension(GetSystemMetrics(SM_CXICON));
  ASSERT_EQ(icon->width, static_cast<std::uint32_t>(size));
  ASSERT_EQ(icon->pixels.size(), std::size_t(size) * size * 4);
  // Rows follow one another without padding, four bytes to a pixel. With size 32 the blue sample
  // below is x = 32 / 8 + 1 = 5, y = 16, which starts at byte (16 * 32 + 5) * 4 = 2068.
  auto pixel = [&](int x, int y) { return &icon->pixels[(std::size_t(y) * size + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the corner outside the rounded square is transparent";
  const std::uint8_t* blue = pixel(size / 8 + 1, size / 2);  // inside the square, left of the "N"
  EXPECT_EQ(blue[3], 255);
  EXPECT_GT(blue[2], 200) << "blue is the third byte: red and blue were swapped";
  EXPECT_LT(blue[0], 100);
}

TEST(ResourceIcon, AMissingResourceGivesNoIcon) {
  EXPECT_FALSE(ResourceIconSource(nullptr, 999).load_default_icon().ok());
}

// An icon made from a colour bitmap whose alpha is 0 everywhere, and a mask that is 0 (opaque) in
// its left half.
HICON icon_without_alpha(int size) {
  std::vector<std::uint32_t> color(std::size_t(size) * size, 0x00336699);  // BGRA bytes 99 66 33 00
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so its first row is the top one, as it is for
  // the mask rows handed to CreateBitmap below.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP color_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // CreateDIBSection allocates the pixel memory itself, so the colours can be copied in only after
  // it returns. Rows of 32-bit pixels need no padding, so one copy covers the image: 32 * 32 * 4 =
  // 4096 bytes for size 32.
  std::memcpy(bits, color.data(), color.size() * 4);
  ReleaseDC(nullptr, screen);
  // CreateBitmap expects each row to fill whole 16-bit words. A size of 32 gives (47 / 16) * 2 = 4
  // bytes, and a size of 17 also gives 4, although 3 bytes would hold its bits.
  const int stride = ((size + 15) / 16) * 2;
  std::vector<std::uint8_t> mask(std::size_t(stride) * size, 0);
  // The leftmost pixel of a byte is its highest bit, and a set mask bit means transparent. For x =
  // 17 this sets 0x80 >> 1 = 0x40 in byte 2 of the row.
  for (int y = 0; y < size; ++y)
    for (int x = size / 2; x < size; ++x) mask[std::size_t(y) * stride + x / 8] |= 0x80 >> (x % 8);
  HBITMAP mask_bitmap = CreateBitmap(size, size, 1, 1, mask.data());
  // TRUE asks for an icon, not a cursor, and for an icon the two hot-spot numbers are ignored.
  ICONINFO icon_info{TRUE, 0, 0, mask_bitmap, color_bitmap};
  HICON icon = CreateIconIndirect(&icon_info);
  // CreateIconIndirect copies both bitmaps, so they are still ours to delete. The icon passes to
  // the caller, who must call DestroyIcon.
  DeleteObject(color_bitmap);
  DeleteObject(mask_bitmap);
  return icon;
}

TEST(ResourceIcon, AlphaComesFromTheMaskWhenTheColourBitmapHasNone) {
  HICON icon = icon_without_alpha(32);
  ASSERT_NE(icon, nullptr);
  // The result is used after the icon has been destroyed, so it has to hold copies of the pixels
  // and not handles that belong to the icon.
  auto bitmaps = icon_bitmaps(icon, 32, 32);
  DestroyIcon(icon);
  ASSERT_TRUE(bitmaps.ok()) << bitmaps.error();
  auto image = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(image.ok());
  // Both samples are in row 10. Column 3 is in the opaque left half and column 28 in the
  // transparent right half, which starts at 16; the left sample begins at byte (10 * 32 + 3) * 4 =
  // 1292.
  const std::uint8_t* left = &image->pixels[(10 * 32 + 3) * 4];
  const std::uint8_t* right = &image->pixels[(10 * 32 + 28) * 4];
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(right[3], 0);
  EXPECT_EQ(left[0], 0x33);  // red first
  EXPECT_EQ(left[2], 0x99);
}

TEST(ResourceIcon, AMonochromeIconIsRefused) {
  // One bit per pixel makes 32 / 8 = 4 bytes per row, for 32 rows. An AND mask of ones with an XOR
  // mask of zeros leaves the screen unchanged, but what matters here is that such an icon has no
  // separate colour bitmap.
  const std::vector<std::uint8_t> and_bits(4 * 32, 0xff), xor_bits(4 * 32, 0);
  HICON icon = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, and_bits.data(), xor_bits.data());
  ASSERT_NE(icon, nullptr);
  auto bitmaps = icon_bitmaps(icon, 32, 32);
  DestroyIcon(icon);
  ASSERT_FALSE(bitmaps.ok());
  EXPECT_EQ(bitmaps.error(), "monochrome icons are not supported");
}

TEST(ResourceIcon, AnRgbaImageBecomesAWindowIconThatReadsBackTheSame) {
  // Red, green and blue get different values so that a swapped channel shows up in the comparison
  // at the end. Alpha is not 0, since an image with alpha 0 everywhere would take its alpha from
  // the mask, as the test with the half mask shows.
  RgbaImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 0x10;
    image.pixels[i + 1] = 0x80;
    image.pixels[i + 2] = 0xf0;
    image.pixels[i + 3] = 0xff;
  }
  HICON icon = icon_from_rgba(image);
  ASSERT_NE(icon, nullptr);
  auto bitmaps = icon_bitmaps(icon, 16, 16);
  DestroyIcon(icon);
  ASSERT_TRUE(bitmaps.ok());
  auto back = rgba_icon_from_bitmaps(*bitmaps);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->pixels, image.pixels);
}

// ---- title-bar theme

class PersonalizeKey : public ::testing::Test {
 protected:
  static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // A failed ASSERT_EQ leaves only this helper, not the test that called it, and it needs a
  // function that returns void.
  void set(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  // Removes the value whichever way the test went, so that the next test does not start from a
  // theme set here.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme"); }
};

TEST_F(PersonalizeKey, TheRegistryValueDecidesTheSystemTheme) {
  set(0);
  EXPECT_EQ(read_system_theme().apps_use_light_theme, 0u);
  // The value says whether applications use the light theme, so 0 means dark and 1 means light.
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::dark);
  set(1);
  EXPECT_EQ(system_window_theme(read_system_theme()), Theme::light);
  EXPECT_TRUE(read_system_theme().high_contrast.has_value()) << "the high-contrast query answers";
}

TEST_F(PersonalizeKey, AWindowFollowingTheSystemRaisesThemeChangedOncePerChange) {
  set(1);
  std::vector<std::pair<std::string, json::value>> raised;
  // The entry is used without a theme of its own, which is what makes the window follow the
  // system. It stays hidden, because the messages below are sent straight to its handle.
  WindowEntry entry = main_entry();
  entry.visible = false;
  auto window = MainWindow::create(
      entry, std::nullopt,
      {[&](std::string_view event, const json::value& payload) { raised.emplace_back(event, payload); },
       [] { return true; }, [] {}});
  ASSERT_TRUE(window.ok()) << window.error().text();
  EXPECT_EQ((*window)->theme(), Theme::light);
  // Creating a window may raise other events too, so the log is filtered by name. It is read
  // afresh at each call, so the lambda sees events that arrived since the last one.
  auto theme_events = [&] {
    std::vector<json::value> payloads;
    for (auto& [event, payload] : raised)
      if (event == "bexil://theme-changed") payloads.push_back(payload);
    return payloads;
  };

  set(0);
  // The text in lParam is the one Windows sends when its colour settings change. Sending to a
  // window of the same thread calls its procedure directly, so the new theme and the event can be
  // checked on the next line without running messages.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ((*window)->theme(), Theme::dark);
  // The registry still says dark, so this second notice must change nothing: the count below stays
  // at 1 although two messages were sent.
  SendMessageW((*window)->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_EQ(theme_events().size(), 1u);
  EXPECT_EQ(theme_events()[0], json::value("dark"));

  // A window with a theme of its own does not follow the system.
  entry.theme = Theme::light;
  auto fixed = MainWindow::create(
      entry, std::nullopt, {[&](auto...) { raised.emplace_back("fixed", nullptr); }, [] { return true; }, [] {}});
  ASSERT_TRUE(fixed.ok());
  // The registry still holds 0, which means dark, so a light theme here can come only from the
  // entry.
  EXPECT_EQ((*fixed)->theme(), Theme::light);
  set(1);
  SendMessageW((*fixed)->handle(), WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ((*fixed)->theme(), Theme::light);
}

// ---- start-up services

TEST(StartupServices, RandomBytesDifferFromCallToCall) {
  WindowsStartupPlatform platform(nullptr);
  std::uint8_t first[16]{}, second[16]{};
  platform.fill_random(std::span<std::uint8_t, 16>(first));
  platform.fill_random(std::span<std::uint8_t, 16>(second));
  // Two equal draws of 16 random bytes would be a chance of 1 in 2 to the power of 128, so
  // equality means that the bytes are not random.
  EXPECT_NE(std::memcmp(first, second, 16), 0);
}

TEST(StartupServices, TheConfigurationThreadHasItsNameAndALargeStack) {
  WindowsStartupPlatform platform(nullptr);
  std::string name;
  std::size_t used = 0;
  // The work writes to name and used by reference and without a lock, and both are read right
  // after the call. run_on_thread must therefore not return before the work has ended.
  const bool ran = platform.run_on_thread("generated bexil context creation", 8 * 1024 * 1024, [&] {
    using GetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // The function is looked up at run time because older Windows versions do not export it. If it
    // is absent, name stays empty and the last check of the test fails. The step through void*
    // avoids a compiler warning about converting between function types.
    auto get = reinterpret_cast<GetThreadDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get && SUCCEEDED(get(GetCurrentThread(), &description)) && description) {
      // Each wide character is cut down to one byte, which is exact for this name because it is
      // plain ASCII. The system allocated the description, so it is released with LocalFree.
      name.assign(description, description + wcslen(description));
      LocalFree(description);
    }
    // Six MiB on the stack would overflow the 1 MiB of the main thread.
    volatile char big[6 * 1024 * 1024];
    // Writing to both ends of a volatile array keeps the compiler from dropping it, so the thread
    // really needs 6 of its 8 MiB of stack. The sum below comes to 6291456 + 1 - 1, the size of
    // the array.
    big[0] = 1;
    big[sizeof big - 1] = 2;
    used = sizeof big + big[0] - 1;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(used, std::size_t{6 * 1024 * 1024});
  EXPECT_EQ(name, "generated bexil context creation");
}

TEST(StartupServices, CommandLinesSplitByTheWindowsRules) {
  // In the third case the quotes keep "a b" together, a backslash before a quote gives a literal
  // quote, and the two backslashes before the closing quote give one backslash and still let the
  // quote close. In the fourth, the single UTF-16 unit E9 becomes the two UTF-8 bytes C3 A9.
  struct Case {
    const wchar_t* line;
    std::vector<std::string> arguments;
  } const cases[] = {
      {L"Nuvro.exe", {"Nuvro.exe"}},
      {L"\"C:\\Program Files\\Nuvro\\Nuvro.exe\" --flag", {"C:\\Program Files\\Nuvro\\Nuvro.exe", "--flag"}},
      {L"Nuvro.exe \"a b\" c\\\"d \"e\\\\\" f", {"Nuvro.exe", "a b", "c\"d", "e\\", "f"}},
      {L"Nuvro.exe \xe9t\xe9", {"Nuvro.exe", "\xc3\xa9t\xc3\xa9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.arguments);
}

// ---- the run loop

struct LoopRun {
  // Declared before loop, which is created with a reference to it, so that the stream is destroyed
  // after the loop.
  std::ostringstream diagnostics;
  // The comma expression does its work while the members are initialised, that is before the
  // constructor's body creates the loop. The loop therefore finds no runtime on the machine.
  bool no_runtime = (standin::remove_all_runtimes(), true);  // a machine without the runtime
  std::unique_ptr<WindowsRunLoop> loop;
  std::vector<std::string> events;

  // If creation fails, loop stays null: the failed expectation is recorded, but the constructor
  // still completes.
  LoopRun() {
    auto made = WindowsRunLoop::create(testing::make_test_shell(), diagnostics);
    EXPECT_TRUE(made.ok());
    if (made) loop = std::move(*made);
  }
  // Runs the loop, notes the name of each event in order and calls on_ready at the ready event. It
  // returns the loop's exit code when the run has ended.
  int run(std::function<void()> on_ready) {
    return loop->run([&, on_ready](const RunEvent& event) {
      static const char* names[] = {"ready", "exit_requested", "exit"};
      // The event kind is used as an index, so the order of the names must follow the order of
      // RunEvent::Kind.
      events.push_back(names[static_cast<int>(event.kind)]);
      if (event.kind == RunEvent::Kind::ready) on_ready();
    });
  }
};

TEST(WindowsRunLoopTest, WorkPostedFromAnotherThreadRunsOnTheLoopThreadAndQuitGivesItsCode) {
  LoopRun run;
  EXPECT_FALSE(run.loop->runtime_available()) << "no runtime installed";
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<std::pair<int, DWORD>> ran;
  const int code = run.run([&] {
    // The thread is joined inside the ready handler, so all four pieces of work are queued before
    // the loop gets back to its messages. post must not wait for the loop thread, or this join
    // would never end. The quit comes last, after the three pieces it must not overtake.
    std::thread([&] {
      for (int i = 0; i < 3; ++i) run.loop->post([&, i] { ran.emplace_back(i, GetCurrentThreadId()); });
      run.loop->post([&] { run.loop->quit(7); });
    }).join();
  });
  EXPECT_EQ(code, 7);
  // The work runs on the loop's thread, the one that reads the vector here, so ran needs no lock.
  EXPECT_EQ(ran, (std::vector<std::pair<int, DWORD>>{{0, loop_thread}, {1, loop_thread}, {2, loop_thread}}));
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready"})) << "a quit reports no exit";
}

TEST(WindowsRunLoopTest, TheQuitMessageEndsTheRunWithExitCode0) {
  LoopRun run;
  // Unlike quit() in the test above, the system's quit message makes the loop report
  // exit_requested and then exit before run returns.
  EXPECT_EQ(run.run([] { PostQuitMessage(0); }), 0);
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
}

TEST(WindowsRunLoopTest, AMessageTheHookConsumesIsNotDispatched) {
  LoopRun run;
  std::vector<UINT> hooked;
  run.loop->set_message_hook([&](MSG& message) {
    // Returning false passes the message on to be dispatched, and true ends its handling. The hook
    // must let other messages through, or the posted work that ends this run would not be reached.
    if (message.message != WM_APP + 1) return false;
    hooked.push_back(message.message);
    return true;
  });
  bool dispatched_work = false;
  const int code = run.run([&] {
    // A thread message has no window, so DispatchMessageW would have no procedure to give it to.
    // The hook is the place where it can be seen.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);
    run.loop->post([&] {
      dispatched_work = true;
      run.loop->quit(0);
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hooked, (std::vector<UINT>{WM_APP + 1}));
  EXPECT_TRUE(dispatched_work) << "messages the hook leaves alone are dispatched";
}

TEST(WindowsRunLoopTest, WithoutTheRuntimeTheNoticeComesAndClosingTheLastWindowEndsTheRun) {
  LoopRun run;
  // The user presses OK on the notice when it shows.
  std::thread user([] {
    // Looks for the notice up to 400 times, 25 ms apart, which is about 10 seconds. After that the
    // thread ends by itself, so the join below returns even if no notice appears.
    for (int attempt = 0; attempt < 400; ++attempt, Sleep(25))
      if (HWND notice = FindWindowW(nullptr, L"Error")) {
        // This is the message a dialog gets when its OK button is clicked, with the button's
        // handle in lParam. It is posted, so this thread does not wait for the dialog to act on
        // it.
        PostMessageW(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(notice, IDOK)));
        return;
      }
  });
  std::optional<std::string> failure;
  const int code = run.run([&] {
    run.loop->create_window(main_entry(), [&](Status<ShellError> created) {
      if (!created) failure = created.error().description();
      // The window is still there; closing it, the last one, ends the run.
      PostMessageW(FindWindowW(L"Nuvro Window", L"Nuvro"), WM_CLOSE, 0, 0);
    });
  });
  // The thread must be joined before it goes out of scope, because destroying a std::thread that
  // is still joinable ends the program.
  user.join();
  EXPECT_EQ(failure, "runtime error: Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  EXPECT_EQ(FindWindowW(L"Nuvro Window", L"Nuvro"), nullptr);
}

// ---- the top-level window

struct RecordedWindow {
  // The callbacks given to the window hold this object's address and write to these members, so a
  // RecordedWindow must stay where it was built for as long as the window exists.
  std::vector<std::pair<std::string, json::value>> raised;
  bool keep_open = false;
  int close_asked = 0;
  bool destroyed = false;
  // Declared last, so it is destroyed first: a callback that runs while the window goes away still
  // finds the other members alive.
  std::unique_ptr<MainWindow> window;

  explicit RecordedWindow(const WindowEntry& entry) {
    // Events may arrive while create is still running, when window is still null. The callbacks
    // therefore touch the log and the flags but not window.
    auto made = MainWindow::create(
        entry, std::nullopt,
        {[this](std::string_view event, const json::value& payload) { raised.emplace_back(event, payload); },
         [this] {
           ++close_asked;
           return !keep_open;
         },
         [this] { destroyed = true; }});
    EXPECT_TRUE(made.ok()) << made.error().text();
    if (made) window = std::move(*made);
  }
  std::vector<json::value> payloads(std::string_view event) const {
    std::vector<json::value> found;
    for (const auto& [name, payload] : raised)
      if (name == event) found.push_back(payload);
    return found;
  }
  // A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
  SIZE client() const {
    RECT rect{};
    GetClientRect(window->handle(), &rect);
    return {rect.right, rect.bottom};
  }
};

TEST(MainWindowTest, TheMainEntryGivesATitledCentredWindowWithItsInnerSize) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  wchar_t title[64]{};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Nuvro");
  EXPECT_TRUE(IsWindowVisible(window));
  const SIZE client = recorded.client();
  EXPECT_EQ(client.cx, 1280);
  EXPECT_EQ(client.cy, 820);

  // Centred on the primary monitor's work area, the bottom border not counted.
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size of the structure is filled in first.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // Starting from an empty rectangle, AdjustWindowRect leaves just the frame: left and top come
  // out negative, right and bottom positive. With a side border of 8 and a top of 31, the outer
  // size is 1280 + 8 + 8 = 1296 by 820 + 31 = 851. On a work area of 1920 by 1040 at 0,0 that
  // places the window at 312,94, integer division dropping the half.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const RECT& work = monitor.rcWork;
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, work.left + (work.right - work.left - (1280 - frame.left + frame.right)) / 2);
  EXPECT_EQ(placed.top, work.top + (work.bottom - work.top - (820 - frame.top)) / 2);
  // Masking first lets the window carry further style bits, such as the visible one, without
  // failing the check.
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
}

TEST(MainWindowTest, SizeStaysAtLeastTheMinimumAndResizesAreRaised) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  // The 400 by 300 asked for is an outer size, while the minimum applies to the client area: the
  // client ends at 1024 by 680 and the frame comes on top of that.
  SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(recorded.client().cx, 1024);
  EXPECT_EQ(recorded.client().cy, 680);
  // 1400 by 900 includes the frame, so the client area is smaller. The event is compared with the
  // measured client size, not with the numbers passed here.
  SetWindowPos(window, nullptr, 0, 0, 1400, 900, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE client = recorded.client();
  const auto resizes = recorded.payloads("bexil://resize");
  ASSERT_FALSE(resizes.empty());
  // Creation and the earlier resize may have raised events of their own, so the last one is
  // compared.
  EXPECT_EQ(resizes.back(), (json::object{{"width", client.cx}, {"height", client.cy}}));
  SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const auto moves = recorded.payloads("bexil://move");
  ASSERT_FALSE(moves.empty());
  // The event carries the position of the window's outer corner, as passed to SetWindowPos. The
  // corner of the client area would lie further right and down by the frame.
  EXPECT_EQ(moves.back(), (json::object{{"x", 10}, {"y", 20}}));
}

TEST(MainWindowTest, ActivationRaisesFocusAndBlur) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  // Showing the window has normally activated it already, so events from its creation are dropped
  // before the two messages under test.
  recorded.raised.clear();
  SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  std::vector<std::string> names;
  for (const auto& [name, payload] : recorded.raised)
    if (name == "bexil://focus" || name == "bexil://blur") names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"bexil://blur", "bexil://focus"}));
}

// The close request and its veto are the shell's (WindowLifecycle, tested in the core): the window
// asks, and stays when it is told to.
TEST(MainWindowTest, CloseAsksTheShellAndAVetoKeepsTheWindow) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  recorded.keep_open = true;
  // SendMessageW returns after the window has dealt with the request, so whether the handle still
  // exists can be checked at once.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(recorded.close_asked, 1);
  recorded.keep_open = false;
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(recorded.close_asked, 2);
  // The native window is gone here, but the MainWindow object lives on until recorded ends, so its
  // destructor has to cope with a handle that is no longer valid.
  EXPECT_TRUE(recorded.destroyed);
}

TEST(MainWindowTest, OverflowPreventionAndFullscreenFollowTheMonitor) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  auto rect_of = [](const RecordedWindow& recorded) {
    RECT rect{};
    GetWindowRect(recorded.window->handle(), &rect);
    return rect;
  };

  WindowEntry big = main_entry();
  big.width = 5000;
  big.height = 4000;
  // Without a minimum size nothing competes with the overflow limit, which on a small screen could
  // lie below 1024 by 680.
  big.minWidth.reset();
  big.minHeight.reset();
  big.center = false;
  big.x = 100;
  big.y = 50;
  big.preventOverflow = OverflowMargin{40, 30};
  // The temporary window lives until the end of this statement, so its rectangle is read before it
  // is destroyed. With a work area of 1920 by 1040 and a margin of 40 and 30, the outer size has
  // to shrink from over 5000 by 4000 to 1880 by 1010.
  const RECT kept = rect_of(RecordedWindow(big));
  const RECT& work = monitor.rcWork;
  EXPECT_GE(kept.left, work.left);
  EXPECT_GE(kept.top, work.top);
  EXPECT_EQ(kept.right - kept.left, work.right - work.left - 40);
  EXPECT_EQ(kept.bottom - kept.top, work.bottom - work.top - 30);

  WindowEntry whole = main_entry();
  whole.fullscreen = true;
  const RECT full = rect_of(RecordedWindow(whole));
  // Fullscreen is measured against rcMonitor, the whole monitor, whereas the overflow limit above
  // uses rcWork, which leaves out the taskbar.
  EXPECT_EQ(full.left, monitor.rcMonitor.left);
  EXPECT_EQ(full.top, monitor.rcMonitor.top);
  EXPECT_EQ(full.right, monitor.rcMonitor.right);
  EXPECT_EQ(full.bottom, monitor.rcMonitor.bottom);
}

TEST(MainWindowTest, TheDefaultIconIsSetOnTheWindow) {
  RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0xff)};
  WindowEntry entry = main_entry();
  entry.visible = false;
  auto window = MainWindow::create(entry, image, {[](auto...) {}, [] { return true; }, [] {}});
  ASSERT_TRUE(window.ok());
  // The window answers with the handle of the big icon that was set on it, or 0 if there is none.
  EXPECT_NE(SendMessageW((*window)->handle(), WM_GETICON, ICON_BIG, 0), 0);
}

// ---- the web view host window

TEST(WebViewHostTest, TheHostFillsTheClientAreaExceptWhenMinimised) {
  RecordedWindow recorded(main_entry());
  HWND parent = recorded.window->handle();
  std::vector<RECT> resized;
  // Only the resize callback is given; the other three are empty. The log shows that the host
  // passes its new client rectangle on after each change tested below.
  auto host = WebViewHost::create(parent, true, {[&](RECT client) { resized.push_back(client); }, {}, {}, {}});
  ASSERT_TRUE(host.ok()) << host.error().text();
  auto host_size = [&] {
    RECT rect{};
    GetClientRect((*host)->handle(), &rect);
    return SIZE{rect.right, rect.bottom};
  };
  pump_messages();
  EXPECT_EQ(host_size().cx, 1280);
  EXPECT_EQ(host_size().cy, 820);

  // The resize reaches the window on this thread before SetWindowPos returns, so the host's size
  // is compared without running messages first.
  SetWindowPos(parent, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(host_size().cx, recorded.client().cx);
  EXPECT_EQ(host_size().cy, recorded.client().cy);
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().right, recorded.client().cx);

  const SIZE before = host_size();
  // A minimised window has an empty client area. If the host followed it, the web view would
  // shrink to nothing, so the size after restoring must be the one from before.
  ShowWindow(parent, SW_MINIMIZE);
  ShowWindow(parent, SW_RESTORE);
  pump_messages();
  EXPECT_EQ(host_size().cx, before.cx);
  EXPECT_EQ(host_size().cy, before.cy);
}

TEST(WebViewHostTest, PostedWorkRunsOnTheWindowThreadInOrder) {
  RecordedWindow recorded(main_entry());
  auto host = WebViewHost::create(recorded.window->handle(), true, {});
  ASSERT_TRUE(host.ok());
  std::vector<int> ran;
  std::vector<DWORD> threads;
  // The posting thread is joined before any message is run, and the work itself runs in
  // pump_messages on this thread. The two vectors therefore need no lock.
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE((*host)->post([&, i] {
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
      }));
  });
  poster.join();
  pump_messages();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  for (DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());

  // The handle is kept so that the native window can be destroyed while the WebViewHost object
  // stays. From then on post must return false and drop the work, which is why 99 does not reach
  // the list.
  HWND handle = (*host)->handle();
  DestroyWindow(handle);
  EXPECT_FALSE((*host)->post([&] { ran.push_back(99); }));
  pump_messages();
  EXPECT_EQ(ran.size(), 5u);
}

// ---- the file drop target

// Dragged data that holds a file list (or nothing at all).
class DraggedFiles final : public IDataObject {
 public:
  // An empty list stands for a drag without files: GetData then refuses each request.
  explicit DraggedFiles(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so counting references has no effect: Release must not
  // delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // tymed is a set of bits in which a caller may offer several kinds of storage, so the
    // global-memory bit is tested with & and not by equality.
    if (paths_.empty() || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    std::wstring list;
    // The format is a run of null-terminated paths closed by one more null. Two paths a and b are
    // stored as a, 0, b, 0, 0; without the last null a reader would run on past the end.
    for (const auto& path : paths_) list += path + L'\0';
    list += L'\0';
    // GHND gives movable memory filled with zeros, so the header fields that are not set below
    // stay 0.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the distance in bytes from the start of the header to the list, which follows the
    // header directly at drop + 1. fWide marks the paths as UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object given, whoever receives the medium owns the memory and frees it
    // through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // The drop target has to manage with GetData alone: asking first whether a format is offered
  // gets a failure here.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::wstring> paths_;
};

TEST(FileDropTargetTest, ReportsTheFilesAndClientPositionsOfADrag) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  POINT origin{0, 0};
  // Drag positions come in screen coordinates, so the test needs to know where the client area
  // starts. A point at origin + 15,25 must then be reported as 15,25 wherever the window stands.
  ClientToScreen(window, &origin);

  std::vector<std::string> log;
  // Writes each path with a semicolon and then the position, so a drag without files reads
  // "@15,25".
  auto describe = [](const std::vector<std::string>& paths, POINT at) {
    std::string text;
    for (const auto& path : paths) text += path + ";";
    return text + "@" + std::to_string(at.x) + "," + std::to_string(at.y);
  };
  // Allocated with new because a COM object ends through its reference count: the Release after
  // the calls gives back the reference held here.
  auto* target =
      new FileDropTarget(window, {[&](const auto& paths, POINT at) { log.push_back("enter " + describe(paths, at)); },
                                  [&](POINT at) { log.push_back("over " + describe({}, at)); },
                                  [&](const auto& paths, POINT at) { log.push_back("drop " + describe(paths, at)); },
                                  [&] { log.push_back("leave"); }});

  DraggedFiles files({L"C:\\data\\report.pdf", L"Z:\\tmp\\\x00e9t\x00e9.txt"});
  DraggedFiles nothing({});
  DWORD effect = DROPEFFECT_NONE;
  const POINTL at{origin.x + 15, origin.y + 25};
  // The methods are called directly, as OLE would call them during a drag, so no mouse and no
  // registration are needed.
  EXPECT_EQ(target->DragEnter(&files, 0, at, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // OLE passes no data object with this call, so an "over" entry carries a position and no paths.
  target->DragOver(0, POINTL{origin.x + 16, origin.y + 26}, &effect);
  target->Drop(&files, 0, at, &effect);
  // A drag without a file list is still reported as an enter, with no paths, and its position is
  // kept.
  target->DragEnter(&nothing, 0, at, &effect);
  target->DragLeave();
  target->Release();

  EXPECT_EQ(log, (std::vector<std::string>{
                     "enter C:\\data\\report.pdf;Z:\\tmp\\\xc3\xa9t\xc3\xa9.txt;@15,25",
                     "over @16,26",
                     "drop C:\\data\\report.pdf;Z:\\tmp\\\xc3\xa9t\xc3\xa9.txt;@15,25",
                     "enter @15,25",
                     "leave",
                 }));
}

// ---- the WebView2 runtime's interfaces, the loader and the adapter, against the stand-in runtime

TEST(WebView2Interfaces, TheIidsAreThoseOfMicrosoftsIdl) {
  struct Case {
    GUID declared;
    const char* idl;
  };
  // The runtime picks an interface by its IID, so one wrong digit would make it refuse the request
  // or hand out an interface with another layout.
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
    // The text is 38 characters with its braces, plus the final null, so 40 is enough.
    // StringFromGUID2 writes capital hex digits, hence the lower-casing before the comparison.
    wchar_t text[40]{};
    StringFromGUID2(c.declared, text, 40);
    std::string declared = to_utf8_lossy(text);
    std::transform(declared.begin(), declared.end(), declared.begin(), [](char ch) { return std::tolower(ch); });
    EXPECT_EQ(declared, "{" + std::string(c.idl) + "}");
  }
}

// The stand-in runtime's DLL, as the build names it (a Unix path; Wine shows the root as Z:).
std::wstring standin_dll() {
  const char* standin = std::getenv("NUVRO_WEBVIEW2_STANDIN");
  EXPECT_NE(standin, nullptr) << "NUVRO_WEBVIEW2_STANDIN names the stand-in runtime";
  // A path such as /build/x.dll becomes Z:\build\x.dll. If the variable is unset the failure is
  // recorded, and the function goes on with an empty path so as not to read through a null
  // pointer.
  std::wstring path = L"Z:" + std::filesystem::path(standin ? standin : "").wstring();
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// A null module means the running program itself, here the test program. Relative folders given as
// overrides are expected to be resolved against this folder.
std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// A policy value is named after the program it applies to, so policy() below uses this file name
// as the name of the value.
std::wstring program_file_name() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).filename().wstring();
}

// The loader's overrides and installations, undone when a test ends.
class LoaderState : public ::testing::Test {
 protected:
  static constexpr const wchar_t* policies = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
  static constexpr const wchar_t* variables[] = {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
                                                 L"WEBVIEW2_RELEASE_CHANNELS", L"WEBVIEW2_CHANNEL_SEARCH_KIND",
                                                 L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"};

  // Clears before the test as well as after it, because a run that was broken off may have left
  // registry keys or folders behind.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    standin::remove_all_runtimes();
    // A null value removes the variable from this process. Neither this nor the deletions below
    // mind if there is nothing to remove.
    for (const wchar_t* variable : variables) SetEnvironmentVariableW(variable, nullptr);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) RegDeleteTreeW(root, policies);
    std::filesystem::remove_all(program_folder() / L"nuvro-fixed-runtime");
  }
  // With with_dll false the runtime is registered but its folder lacks the DLL, which gives the
  // search a candidate it must pass over.
  static void install(standin::Scope scope, const wchar_t* channel, const wchar_t* version, bool with_dll = true) {
    standin::install_runtime(standin_dll(), scope, channel, version, with_dll);
  }
  // A policy value for this program.
  static void policy(HKEY root, const wchar_t* setting, const std::wstring& value) {
    // Each setting is a key of its own under the policies key, with one text value per program.
    // The byte count includes the closing null: the value "1" is stored as 4 bytes.
    const std::wstring key = std::wstring(policies) + L"\\" + setting;
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), program_file_name().c_str(), REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};

using RuntimeSearch = LoaderState;

// What the program writes to the debugger output meanwhile: OutputDebugString raises an exception
// that a debugger would catch; a vectored handler sees it first.
class DebuggerOutput {
 public:
  // The 1 puts this handler ahead of the others, so it sees the exception first. Clearing the
  // lines here lets each instance start with an empty record.
  DebuggerOutput() : handler_(AddVectoredExceptionHandler(1, &DebuggerOutput::seen)) { lines().clear(); }
  ~DebuggerOutput() { RemoveVectoredExceptionHandler(handler_); }
  // The system passes the handler no pointer of ours, so the lines have to be static. All
  // instances share them, and two must not be in use at once.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> written;
    return written;
  }

 private:
  static LONG CALLBACK seen(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    // The exception carries the length of the text, closing null included, and its address. Other
    // exceptions, or one with too few parameters, pass through unread.
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
      std::string line(reinterpret_cast<const char*>(record.ExceptionInformation[1]),
                       static_cast<size_t>(record.ExceptionInformation[0]));
      // Cuts the text at its first null. If there is none, find gives npos and the whole line is
      // kept.
      lines().push_back(line.substr(0, line.find('\0')));
    }
    // The exception is only observed: the search goes on, so that the handler inside
    // OutputDebugString can end it as usual.
    return EXCEPTION_CONTINUE_SEARCH;
  }
  void* handler_;
};

TEST_F(RuntimeSearch, FindsTheRuntimeByTheLoadersRules) {
  using standin::Scope;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::wstring> version;  // nothing: no runtime found
    RuntimeKind kind = RuntimeKind::installed;
    std::wstring path_part;  // a part of the found DLL's path
  };
  const std::filesystem::path fixed = program_folder() / L"nuvro-fixed-runtime";
  // Together the cases fix this order: a fixed folder rules out installed runtimes; otherwise
  // channels are tried from the most stable on, and within a channel machine-wide comes before per
  // user. A candidate that is unusable is passed over. For example, with Beta 130 for the machine
  // and stable 121 for the user, 121 is found.
  const std::vector<Case> cases = {
      {"nothing registered", [] {}, std::nullopt, RuntimeKind::installed, L""},
      {"machine-wide before per user",
       [] {
         // The per-user runtime is the newer one and still loses, so scope decides here and not
         // the version number.
         install(Scope::user, L"stable", L"121.0.2277.83");
         install(Scope::machine, L"stable", L"120.0.2210.91");
       },
       L"120.0.2210.91", RuntimeKind::installed, L"Program Files (x86)"},
      {"the channel before machine or user: a per-user runtime beats a machine-wide Beta",
       [] {
         install(Scope::machine, L"beta", L"130.0.2849.5");
         install(Scope::user, L"stable", L"121.0.2277.83");
       },
       L"121.0.2277.83", RuntimeKind::installed, L"AppData"},
      {"the most stable channel first",
       [] {
         // The version reported for a channel other than stable ends in the channel's name, as in
         // "132.0.2900.1 dev". A stable one has no such ending.
         install(Scope::machine, L"canary", L"133.0.3000.0");
         install(Scope::user, L"dev", L"132.0.2900.1");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"a release-channel preference of 1 reverses the order",
       [] {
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
         // All three are installed for the machine. Stable would come first by default, yet it is
         // not found, so a list of channels really shuts out those not on it.
         install(Scope::machine, L"stable", L"120.0.2210.91");
         install(Scope::machine, L"dev", L"132.0.2900.1");
         install(Scope::machine, L"canary", L"133.0.3000.0");
         SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNELS", L"3, 2");
       },
       L"132.0.2900.1 dev", RuntimeKind::installed, L"Edge Dev"},
      {"a version below the minimum is skipped",
       [] {
         // The two versions differ by 1 in their last number, which places the minimum at exactly
         // 101.0.1210.39, the lowest version accepted.
         install(Scope::machine, L"stable", L"101.0.1210.38");
         install(Scope::user, L"stable", L"101.0.1210.39");
       },
       L"101.0.1210.39", RuntimeKind::installed, L"AppData"},
      {"only a version below the minimum: none", [] { install(Scope::machine, L"stable", L"100.0.1185.39"); },
       std::nullopt, RuntimeKind::installed, L""},
      {"a registered folder without the DLL is skipped",
       [] {
         install(Scope::machine, L"stable", L"120.0.2210.91", false);
         install(Scope::user, L"beta", L"130.0.2849.5");
       },
       L"130.0.2849.5 beta", RuntimeKind::installed, L"Edge Beta"},
      {"a value that is not a path, or whose folder is no version, is skipped",
       [] {
         // Three candidates in search order: a machine-wide one whose folder name "current" is no
         // version, a per-user stable entry that is a number instead of text, and a usable
         // per-user dev runtime. The first two must be skipped without ending the search.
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
         // A complete stable runtime is installed as well, so finding the fixed folder shows that
         // it takes precedence.
         install(Scope::user, L"stable", L"121.0.2277.83");
         standin::install_fixed_runtime(standin_dll(), fixed.wstring());
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"nuvro-fixed-runtime");
       },
       L"145.0.3800.47", RuntimeKind::fixed_folder, L"nuvro-fixed-runtime\\EBWebView\\x64"},
      {"a fixed folder by policy",
       [fixed] {
         standin::install_fixed_runtime(standin_dll(), fixed.wstring());
         policy(HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", fixed.wstring());
       },
       L"145.0.3800.47", RuntimeKind::fixed_folder, L"nuvro-fixed-runtime\\EBWebView\\x64"},
      {"a fixed folder without a runtime: no fallback to installed runtimes",
       [] {
         install(Scope::user, L"stable", L"121.0.2277.83");
         SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\no-runtime-here");
       },
       std::nullopt, RuntimeKind::installed, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each case has to clear what the one before it
    // arranged.
    clear();
    c.arrange();
    // Created after the arrangement, so what it records comes from the search.
    DebuggerOutput debugger;
    auto found = find_webview2_runtime();
    if (!c.version) {
      ASSERT_FALSE(found.ok()) << to_utf8_lossy(found->dll_path);
      // 0x80070002 is the system's "file not found" error in HRESULT form. An HRESULT is signed
      // and a failure negative, hence the cast before comparing.
      EXPECT_EQ(static_cast<std::uint32_t>(found.error()), 0x80070002u);
      ASSERT_FALSE(DebuggerOutput::lines().empty());
      EXPECT_EQ(DebuggerOutput::lines().back(),
                "WebView2: Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.");
      EXPECT_FALSE(available_webview2_version().ok());
      continue;
    }
    ASSERT_TRUE(found.ok()) << std::hex << found.error();
    // Both sides are turned into UTF-8 so that a failure prints readable text.
    EXPECT_EQ(to_utf8_lossy(found->version), to_utf8_lossy(*c.version));
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_NE(found->dll_path.find(c.path_part), std::wstring::npos) << to_utf8_lossy(found->dll_path);
    EXPECT_TRUE(found->dll_path.ends_with(L"\\EmbeddedBrowserWebView.dll"));
    // The version query must agree with the search itself, including the channel ending.
    EXPECT_EQ(to_utf8_lossy(*available_webview2_version()), to_utf8_lossy(*c.version));
  }
}

TEST(RuntimeVersions, AreFourNumbers) {
  // Exactly four numbers separated by dots are accepted. The refused texts include too few and too
  // many parts, an empty part, a channel ending, and a number too large for 32 bits.
  EXPECT_EQ(parse_runtime_version(L"120.0.2210.91"), (RuntimeVersion{120, 0, 2210, 91}));
  for (const wchar_t* bad : {L"", L"120.0.2210", L"120.0.2210.91.1", L"120.0.2210.x", L"current", L"120..2210.91",
                             L"120.0.2210.91 beta", L"99999999999.0.0.0"})
    EXPECT_FALSE(parse_runtime_version(bad)) << to_utf8_lossy(bad);
  EXPECT_LT(*parse_runtime_version(L"101.0.1210.38"), minimum_runtime_version);
  // Versions compare number by number: 99 is below 100, although as text "99" would sort after
  // "100".
  EXPECT_LT(*parse_runtime_version(L"99.0.9999.0"), *parse_runtime_version(L"100.0.0.0"));
}

// Reads the stand-in's records since a mark, and runs the thread's messages until a condition
// holds (the stand-in answers through posted messages).
class StandinRecords {
 public:
  StandinRecords() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / L"nuvro-standin-records";
    std::filesystem::create_directories(folder_);
    SetEnvironmentVariableW(L"NUVRO_STANDIN_LOG", (folder_ / L"calls.jsonl").c_str());
    SetEnvironmentVariableW(L"NUVRO_STANDIN_SCRIPT", (folder_ / L"script.json").c_str());
    // The log file may already hold records from earlier tests or runs; the mark leaves them out
    // of what named and values return.
    mark();
  }
  const std::filesystem::path& folder() const { return folder_; }
  // The stand-in reads its script at every environment creation.
  void script(const json::object& script) { std::ofstream(folder_ / L"script.json") << json::serialize(script); }
  void mark() { mark_ = all().size(); }
  // Reads the whole file again at each call, one JSON object per line, so it sees records written
  // since. A file that does not exist yet gives an empty list, as on a first run.
  std::vector<json::object> all() const {
    std::vector<json::object> found;
    std::ifstream log(folder_ / L"calls.jsonl");
    for (std::string line; std::getline(log, line);) found.push_back(json::parse(line).as_object());
    return found;
  }
  // The records since the mark whose `key` ("call" or "event") is `name`.
  std::vector<json::object> named(std::string_view key, std::string_view name) const {
    std::vector<json::object> found;
    const auto records = all();
    for (size_t i = mark_; i < records.size(); ++i)
      if (const auto* value = records[i].if_contains(key); value && value->as_string() == name)
        found.push_back(records[i]);
    return found;
  }
  // The values of the calls named `name` since the mark.
  std::vector<json::value> values(std::string_view name) const {
    std::vector<json::value> found;
    // A call recorded without a value still counts and appears as null, so the length of the list
    // is the number of calls.
    for (const auto& call : named("call", name)) found.push_back(call.contains("value") ? call.at("value") : nullptr);
    return found;
  }

 private:
  std::filesystem::path folder_;
  size_t mark_ = 0;
};

void pump_until(const std::function<bool()>& condition) {
  MSG message;
  // The condition is tested before each wait, so nothing is awaited if it already holds.
  // GetMessageW blocks without a time limit, so a message must arrive on this thread after the
  // condition becomes true. A quit message or an error also ends the loop, with the condition
  // possibly still false.
  while (!condition() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

using HandOver = LoaderState;

// Environment creation through the loader; the outcome the program's handler hears.
HRESULT create_environment(const std::wstring& data_folder) {
  // Empty means that the handler has not been called yet, which no HRESULT value could express,
  // S_OK being 0.
  std::optional<HRESULT> outcome;
  auto options = make_environment_options({});
  auto completed = Handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           webview2::ICoreWebView2Environment*>::make([&](HRESULT result,
                                                                          webview2::ICoreWebView2Environment* created) {
    // A success that comes without an environment is turned into E_POINTER, so that S_OK from this
    // function means an environment was delivered.
    outcome = SUCCEEDED(result) && !created ? E_POINTER : result;
    return S_OK;
  });
  const HRESULT started = create_webview2_environment(data_folder, options.get(), completed.get());
  // After an immediate failure the handler is not waited for, since the wait below could then go
  // on for ever. Otherwise this function stays until the handler has run, because the handler
  // writes to a local variable.
  if (FAILED(started)) return started;
  pump_until([&] { return outcome.has_value(); });
  return *outcome;
}

TEST_F(HandOver, TheRuntimeGetsTheDataFolderAfterTheOverrides) {
  StandinRecords records;
  // The script is read at every environment creation, so one left behind by an earlier test has to
  // be replaced even where nothing special is wanted.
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
    // Takes back just the overrides of the case before. clear() would also remove the runtime that
    // is installed once for all the cases.
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, policies);
    c.arrange();
    records.mark();
    EXPECT_EQ(create_environment(L"C:\\program-data"), S_OK);
    const auto handed = records.named("call", "CreateWebViewEnvironmentWithOptionsInternal");
    ASSERT_EQ(handed.size(), 1u);
    // The folder is compared as the runtime received it, so the relative policy value must already
    // have been made absolute by then.
    EXPECT_EQ(handed[0].at("user_data_folder"), json::value(to_utf8_lossy(c.expected)));
    EXPECT_EQ(handed[0].at("check_running_instance"), json::value(true));
    EXPECT_EQ(handed[0].at("runtime_type"), json::value(0));
  }
}

TEST_F(HandOver, AFailedCompletionIsRepeatedOnceBeforeItIsReported) {
  StandinRecords records;
  install(standin::Scope::user, L"stable", L"145.0.3800.47");
  // With one failure the second hand-over succeeds and the caller sees S_OK. With two, the second
  // failure is reported and there is no third try. Without a failure there is one hand-over.
  for (const auto& [failures, expected, hand_overs] :
       std::vector<std::tuple<int, HRESULT, size_t>>{{1, S_OK, 2}, {2, E_FAIL, 2}, {0, S_OK, 1}}) {
    SCOPED_TRACE(failures);
    // The "case" number makes the script differ from round to round: 21, 22 and 10.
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
    std::function<void(const std::filesystem::path& dll)> make;
    std::uint32_t expected;
  };
  // The first file is a genuine system DLL that loads but lacks the expected export, which gives
  // "procedure not found" (0x7F). The second begins like a program file but is not one, which
  // gives "not a valid application" (0xC1). Both must reach the caller as they are.
  const std::vector<Case> cases = {
      {"no hand-over export", L"145.0.3800.1",
       [](const std::filesystem::path& dll) {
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
    // Registered without a DLL, so that the case can put its own file where the loader will look.
    const std::filesystem::path folder =
        standin::install_runtime(standin_dll(), standin::Scope::user, L"stable", c.version, false);
    c.make(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    EXPECT_EQ(static_cast<std::uint32_t>(create_environment(L"C:\\program-data")), c.expected);
    // Both cases register the same channel and scope, so the first must go before the second is
    // installed.
    standin::remove_all_runtimes();
  }
}

// The adapter: each test reads the calls recorded since it began.
class WebView2Adapter : public LoaderState {
 protected:
  // The base class clears the runtimes first; in the other order it would remove the one installed
  // here. The mark comes last, so that a test sees the calls made from its own start.
  void SetUp() override {
    LoaderState::SetUp();
    install(standin::Scope::user, L"stable", L"145.0.3800.47");
    records_.script({{"close_when_done", false}});
    records_.mark();
  }

  std::vector<json::value> values(std::string_view name) const { return records_.values(name); }

  // The two scripts differ in their text so that a test can check the order in which they are
  // added. An empty first address stands for a page that needs no navigation.
  WebViewSetup setup_for(const WindowEntry& entry, std::string first_address) const {
    WebViewSetup setup;
    setup.settings = web_view_settings_for(entry, records_.folder().string(), "com.nuvro.test");
    setup.browser_arguments = "--test";
    setup.scripts = {{"window.first = 1", true}, {"window.second = 2", true}};
    setup.first_address = std::move(first_address);
    return setup;
  }

  // Creates the web view and runs this thread's messages until its creation has ended.
  Result<std::shared_ptr<WebView2WebView>> create(const RecordedWindow& recorded, WebViewSetup setup,
                                                  Theme theme = Theme::light) {
    // The first callback runs its work at once on the calling thread, while the second hands it to
    // the pool, so that slow work does not hold up the window's thread.
    auto web_view = WebView2WebView::make(
        std::move(setup), [](std::function<void()> work) { work(); },
        [this](std::function<void()> work) { pool_.submit(std::move(work)); }, {});
    std::optional<WebViewCreation> ended;
    web_view->create(recorded.window->handle(), theme, [&](WebViewCreation creation) { ended = std::move(creation); });
    // Creation finishes through messages on this thread, so it would not end without running them.
    // The callback writes to a local variable, which is why the function waits here.
    pump_until([&] { return ended.has_value(); });
    if (ended->outcome != WebViewCreation::Outcome::ready) return Failure{ended->error.text()};
    return web_view;
  }

  StandinRecords records_;
  OleApartment apartment_;  // as the run loop enters it for its web views
  // Declared last, so the pool is destroyed before the apartment and the records.
  TaskPool pool_{2};
};

TEST_F(WebView2Adapter, AboutBlankNavigatesNowhereAndTheWebViewFollowsItsWindow) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  auto web_view = create(recorded, setup_for(main_entry(), ""));
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  pump_messages();
  EXPECT_TRUE(values("Navigate").empty());
  EXPECT_EQ(values("AddScriptToExecuteOnDocumentCreated"),
            (std::vector<json::value>{json::string("window.first = 1"), json::string("window.second = 2")}));

  SetWindowPos(window, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE client = recorded.client();
  // The bounds are recorded as left, top, right, bottom. The origin is 0,0, so the last two are
  // the width and height of the client area.
  EXPECT_EQ(values("Controller.put_Bounds").back(), (json::array{0, 0, client.cx, client.cy}));
  // The count is taken before the move, because creation and resizing may have made such calls
  // already. The runtime needs this notice to place its pop-ups, since a move of the parent does
  // not change the bounds.
  const size_t moves = values("Controller.NotifyParentWindowPositionChanged").size();
  SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GT(values("Controller.NotifyParentWindowPositionChanged").size(), moves);

  ShowWindow(window, SW_MINIMIZE);
  ShowWindow(window, SW_RESTORE);
  pump_messages();
  // Looks at every size set since the test began, not just the last: a width of 0 set for a moment
  // while minimised would be caught as well. Index 2 is the right edge.
  for (const auto& bounds : values("Controller.put_Bounds"))
    EXPECT_NE(bounds.as_array().at(2), json::value(0)) << "a minimised window leaves the web view its size";

  // Destroying the window releases the controller.
  EXPECT_TRUE(values("Controller.Close").empty());
  // web_view still holds its reference here, so the close comes from the window being destroyed
  // and not from the last pointer going away.
  DestroyWindow(window);
  EXPECT_EQ(values("Controller.Close").size(), 1u);
}

TEST_F(WebView2Adapter, TheWindowEntryShapesTheControllerAndTheSettings) {
  struct Case {
    const char* name;
    std::function<void(WindowEntry&)> change;
    Theme theme;
    // Each listed call must have been made exactly once with this value, because the whole list of
    // recorded values is compared with a list of one.
    std::vector<std::pair<std::string, json::value>> expected;  // call, value
    std::vector<std::string> absent;
  };
  // The runtime takes a colour with alpha first, so red 10, green 20, blue 30 and alpha 200 are
  // recorded as 200, 10, 20, 30. A transparent window overrides its background colour: the options
  // get four zeros, and the colour is not set again on the controller.
  const std::vector<Case> cases = {
      {"defaults, light",
       [](WindowEntry&) {},
       Theme::light,
       {{"Profile.put_PreferredColorScheme", 1},
        {"ControllerOptions.put_IsInPrivateModeEnabled", false},
        {"Settings.put_IsZoomControlEnabled", false}},
       {"ControllerOptions3.put_DefaultBackgroundColor", "Controller2.put_DefaultBackgroundColor",
        "Settings2.put_UserAgent", "Settings3.put_AreBrowserAcceleratorKeysEnabled"}},
      {"dark, private, zoom, agent, no scripts",
       [](WindowEntry& entry) {
         entry.incognito = true;
         entry.zoomHotkeysEnabled = true;
         entry.userAgent = "Nuvro Test/1";
         entry.javascriptDisabled = true;
       },
       Theme::dark,
       {{"Profile.put_PreferredColorScheme", 2},
        {"ControllerOptions.put_IsInPrivateModeEnabled", true},
        {"Settings.put_IsZoomControlEnabled", true},
        {"Settings5.put_IsPinchZoomEnabled", true},
        {"Settings2.put_UserAgent", "Nuvro Test/1"},
        {"Settings.put_IsScriptEnabled", false}},
       {}},
      {"background colour",
       [](WindowEntry& entry) {
         entry.backgroundColor = RgbaColor{10, 20, 30, 200};
       },
       Theme::light,
       {{"ControllerOptions3.put_DefaultBackgroundColor", json::array{200, 10, 20, 30}},
        {"Controller2.put_DefaultBackgroundColor", json::array{200, 10, 20, 30}}},
       {}},
      {"transparent",
       [](WindowEntry& entry) {
         entry.transparent = true;
         entry.backgroundColor = RgbaColor{10, 20, 30, 200};
       },
       Theme::light,
       {{"ControllerOptions3.put_DefaultBackgroundColor", json::array{0, 0, 0, 0}}},
       {"Controller2.put_DefaultBackgroundColor"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Moves the mark for each case, or the calls of earlier cases would be counted with this
    // one's.
    records_.mark();
    WindowEntry entry = main_entry();
    test.change(entry);
    // Created before the web view, so that at the end of the round the web view's reference is
    // dropped first.
    RecordedWindow recorded(entry);
    auto web_view = create(recorded, setup_for(entry, "https://example.com/"), test.theme);
    ASSERT_TRUE(web_view.ok()) << web_view.error();
    for (const auto& [call, value] : test.expected) EXPECT_EQ(values(call), std::vector<json::value>{value}) << call;
    for (const auto& call : test.absent) EXPECT_TRUE(values(call).empty()) << call;
  }
}

TEST_F(WebView2Adapter, TheShellsDropTargetTakesTheRuntimesChildWindows) {
  RecordedWindow recorded(main_entry());
  auto web_view = create(recorded, setup_for(main_entry(), "https://example.com/"));
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  // The runtime's own handling of dropped files is switched off, which leaves its child windows to
  // the shell's drop target.
  EXPECT_EQ(values("Controller4.put_AllowExternalDrop"), std::vector<json::value>{false});
  HWND host = FindWindowExW(recorded.window->handle(), nullptr, L"Nuvro WebView Host", nullptr);
  ASSERT_NE(host, nullptr);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr) << "the stand-in draws into a child window of the host";
  auto* other = new FileDropTarget(child, {});
  // A window can have one registered drop target. Being refused with "already registered"
  // therefore proves that the child window has one, without simulating a drag.
  EXPECT_EQ(RegisterDragDrop(child, other), DRAGDROP_E_ALREADYREGISTERED);
  other->Release();
}

TEST_F(WebView2Adapter, SchemeRequestsAreServedOffTheWindowThreadAndAnsweredOnIt) {
  records_.script(
      {{"close_when_done", false},
       {"actions", json::array{json::object{{"do", "web_resource_request"}, {"uri", "http://test.localhost/a"}},
                               json::object{{"do", "web_resource_request"}, {"uri", "http://test.localhost/b"}}}}});
  const DWORD window_thread = GetCurrentThreadId();
  // The pool has two threads, so both requests may be served at the same time, and the list needs
  // a lock.
  std::mutex lock;
  std::vector<DWORD> serving_threads;
  WebViewSetup setup = setup_for(main_entry(), "https://example.com/");
  setup.schemes.emplace_back("test", [&](std::string_view, const SchemeRequest& request, Responder responder) {
    {
      // The lock is held only in this inner block, so that it is free again before the answer is
      // sent.
      std::lock_guard guard(lock);
      serving_threads.push_back(GetCurrentThreadId());
    }
    SchemeResponse response;
    // Sends the request's address back as the body, so that the test can see what address the
    // handler was given.
    response.set_text_body(request.url);
    std::move(responder).respond(std::move(response));
  });
  RecordedWindow recorded(main_entry());
  auto web_view = create(recorded, std::move(setup));
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  // Answers are delivered on this thread through messages, so they have to be run until both are
  // recorded. Each handler notes its thread before it responds, so the list is complete by then.
  pump_until([&] { return records_.named("event", "WebResourceResponse").size() == 2; });

  for (DWORD thread : serving_threads)
    EXPECT_NE(thread, window_thread) << "the window's thread never waits on a handler";
  const auto answered = records_.named("event", "WebResourceResponse");
  std::vector<std::string> bodies;
  for (const auto& response : answered) {
    EXPECT_EQ(response.at("response_on_window_thread"), json::value(true));
    EXPECT_EQ(response.at("completed_on_window_thread"), json::value(true));
    const std::string hex(response.at("response").at("body_hex").as_string());
    std::string body;
    // Takes two hex digits at a time: "7465" gives "te". The bound i + 1 leaves out a single digit
    // at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    bodies.push_back(body);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"test://localhost/a", "test://localhost/b"}));
}

// ---- centring on the screen the tests run on (also run on a small screen and at 144 DPI)

TEST(ScreenCentring, TheMainWindowStartsWhereItsCentreIsComputedWithTheTitleBarOnScreen) {
  // Has to come before the window is made and the screen is measured. Otherwise Windows would
  // report sizes scaled to 96 DPI, and the scale below would come out as 1.
  become_dpi_aware();
  WindowEntry entry = main_entry();
  entry.visible = false;
  RecordedWindow recorded(entry);
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(primary, &monitor);
  const double scale = monitor_dpi(primary) / 96.0;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const RECT& work = monitor.rcWork;
  // The inner size grows with the scale: at 144 DPI it is 1.5, so 1280 by 820 becomes 1920 by 1230
  // before the frame is added. The bottom border is left out of the height, as in the centring
  // test above.
  const long outer_width = std::lround(1280 * scale) - frame.left + frame.right;
  const long outer_height = std::lround(820 * scale) - frame.top;
  const long work_width = work.right - work.left, work_height = work.bottom - work.top;

  RECT placed{};
  GetWindowRect(recorded.window->handle(), &placed);
  // Prints the screen and the result so that the log shows which of the different screens a run
  // had.
  std::printf("screen %ldx%ld at %.0f dpi: window %ldx%ld placed at %ld,%ld\n", work_width, work_height, scale * 96,
              outer_width, outer_height, placed.left, placed.top);
  // On a work area 1024 wide starting at 0, an outer width of 1296 gives (1024 - 1296) / 2 = -136,
  // and that negative position is kept.
  EXPECT_EQ(placed.left, work.left + (work_width - outer_width) / 2)
      << "the centre as computed, even left of the screen";
  // The top is limited where the left is not. For a work height of 768 and an outer height of 851
  // the centre would be at -41, so the window starts at the top of the work area instead.
  EXPECT_EQ(placed.top, std::max(work.top, work.top + (work_height - outer_height) / 2));
  EXPECT_GE(placed.top, work.top) << "the title bar stays reachable";
  // Set for the runs that are meant to reach the limit above. Without this check, a screen that
  // turned out larger than planned would let them pass without testing it.
  if (std::getenv("NUVRO_EXPECT_OVERSIZED")) {  // the runs on a small screen and at 144 DPI
    EXPECT_GT(outer_height, work_height) << "the window is meant to be taller than the screen";
  }
}

}  // namespace
}  // namespace nuvro::windows_platform
