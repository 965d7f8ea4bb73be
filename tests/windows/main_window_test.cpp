// The top-level window made from a window entry, and its centring on the screen the tests run on.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- the top-level window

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
  // GetMonitorInfoW fails unless the structure's size is filled in first.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame{0, 0, 0, 0};
  // Adjusting an empty rectangle leaves the bare frame: left and top come out negative, right and
  // bottom positive. Subtracting left and adding right therefore widens the client by both side
  // borders.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const RECT& work = monitor.rcWork;
  RECT placed{};
  GetWindowRect(window, &placed);
  // With a work area 1920 wide starting at 0 and side borders of 8, the outer width is 1296 and
  // the left edge is (1920 - 1296) / 2 = 312.
  EXPECT_EQ(placed.left, work.left + (work.right - work.left - (1280 - frame.left + frame.right)) / 2);
  // Leaving out frame.bottom places the window half a bottom border lower than centring the full
  // outer height would.
  EXPECT_EQ(placed.top, work.top + (work.bottom - work.top - (820 - frame.top)) / 2);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
}

TEST(MainWindowTest, SizeStaysAtLeastTheMinimumAndResizesAreRaised) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  // The size asked for is the outer one, yet the minimum is checked on the client area: 400x300
  // ends as a client of 1024x680. SWP_NOMOVE makes the two zeros before it count for nothing.
  SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(recorded.client().cx, 1024);
  EXPECT_EQ(recorded.client().cy, 680);
  SetWindowPos(window, nullptr, 0, 0, 1400, 900, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE client = recorded.client();
  const auto resizes = recorded.payloads("bexil://resize");
  ASSERT_FALSE(resizes.empty());
  // The payload carries the client size, which is smaller than the 1400x900 asked for by the
  // frame, so it is compared with the measured client. The last event is taken because earlier
  // ones may come from creation or the first resize.
  EXPECT_EQ(resizes.back(), (json::object{{"width", client.cx}, {"height", client.cy}}));
  SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const auto moves = recorded.payloads("bexil://move");
  ASSERT_FALSE(moves.empty());
  // The position raised is that of the outer frame, as SetWindowPos takes it, and not the client
  // origin that WM_MOVE carries.
  EXPECT_EQ(moves.back(), (json::object{{"x", 10}, {"y", 20}}));
}

TEST(MainWindowTest, ActivationRaisesFocusAndBlur) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  // Creating and showing the window may already have raised focus events, so the record starts
  // afresh here.
  recorded.raised.clear();
  // SendMessageW calls the window procedure directly on this thread, so the events are recorded by
  // the time it returns and no messages need to be pumped.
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
  // The close callback answers with !keep_open, so true here is the veto.
  recorded.keep_open = true;
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(recorded.close_asked, 1);
  recorded.keep_open = false;
  SendMessageW(window, WM_CLOSE, 0, 0);
  // An agreed close destroys the window within the SendMessageW call itself. The count of 2 shows
  // that the earlier veto is not remembered: the shell is asked again for each request.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(recorded.close_asked, 2);
  EXPECT_TRUE(recorded.destroyed);
}

TEST(MainWindowTest, OverflowPreventionAndFullscreenFollowTheMonitor) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // A temporary passed here lives until the end of the caller's full expression, so its window
  // still exists while the rectangle is read.
  auto rect_of = [](const RecordedWindow& recorded) {
    RECT rect{};
    GetWindowRect(recorded.window->handle(), &rect);
    return rect;
  };

  WindowEntry big = main_entry();
  big.width = 5000;
  big.height = 4000;
  // Without a minimum, the expected size depends on the work area and margin alone, even on a
  // screen smaller than 1024x680.
  big.minWidth.reset();
  big.minHeight.reset();
  big.center = false;
  big.x = 100;
  big.y = 50;
  // The first number is taken from the width and the second from the height. On a work area of
  // 1920x1040 the window of 5000x4000 shrinks to an outer size of 1880x1010.
  big.preventOverflow = OverflowMargin{40, 30};
  const RECT kept = rect_of(RecordedWindow(big));
  const RECT& work = monitor.rcWork;
  EXPECT_GE(kept.left, work.left);
  EXPECT_GE(kept.top, work.top);
  EXPECT_EQ(kept.right - kept.left, work.right - work.left - 40);
  EXPECT_EQ(kept.bottom - kept.top, work.bottom - work.top - 30);

  WindowEntry whole = main_entry();
  whole.fullscreen = true;
  // Fullscreen is measured against rcMonitor, the whole monitor, where the case above used rcWork,
  // which leaves out the taskbar.
  const RECT full = rect_of(RecordedWindow(whole));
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
  // WM_GETICON answers with the handle set on the window, or 0 when none was set.
  EXPECT_NE(SendMessageW((*window)->handle(), WM_GETICON, ICON_BIG, 0), 0);
}

// ---- centring on the screen the tests run on (also run on a small screen and at 144 DPI)

TEST(ScreenCentring, TheMainWindowStartsWhereItsCentreIsComputedWithTheTitleBarOnScreen) {
  // This comes before anything is measured, because Windows gives scaled coordinates to a process
  // that is not DPI aware.
  become_dpi_aware();
  WindowEntry entry = main_entry();
  entry.visible = false;
  RecordedWindow recorded(entry);
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(primary, &monitor);
  // 96 DPI is a scale of 1. At 144 DPI the scale is 1.5, and the client of 1280x820 becomes
  // 1920x1230.
  const double scale = monitor_dpi(primary) / 96.0;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const RECT& work = monitor.rcWork;
  const long outer_width = std::lround(1280 * scale) - frame.left + frame.right;
  const long outer_height = std::lround(820 * scale) - frame.top;
  const long work_width = work.right - work.left, work_height = work.bottom - work.top;

  RECT placed{};
  GetWindowRect(recorded.window->handle(), &placed);
  std::printf("screen %ldx%ld at %.0f dpi: window %ldx%ld placed at %ld,%ld\n", work_width, work_height, scale * 96,
              outer_width, outer_height, placed.left, placed.top);
  // The horizontal centre is not clamped: an outer width of 1936 on a work area 1024 wide starts
  // at (1024 - 1936) / 2 = -456.
  EXPECT_EQ(placed.left, work.left + (work_width - outer_width) / 2)
      << "the centre as computed, even left of the screen";
  // The top is clamped to the work area. An outer height of 1261 on a work height of 1040 would
  // give -110, so the window starts at work.top instead.
  EXPECT_EQ(placed.top, std::max(work.top, work.top + (work_height - outer_height) / 2));
  EXPECT_GE(placed.top, work.top) << "the title bar stays reachable";
  // Only the variable's presence counts, not its value. It makes an oversized run fail if the
  // screen was in fact large enough to leave the clamp unused.
  if (std::getenv("NUVRO_EXPECT_OVERSIZED")) {  // the runs on a small screen and at 144 DPI
    EXPECT_GT(outer_height, work_height) << "the window is meant to be taller than the screen";
  }
}

}  // namespace
}  // namespace nuvro::windows_platform
