// The host window of a web view: filling the client area, and work posted to its thread.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// ---- the web view host window

TEST(WebViewHostTest, TheHostFillsTheClientAreaExceptWhenMinimised) {
  RecordedWindow recorded(main_entry());
  HWND parent = recorded.window->handle();
  std::vector<RECT> resized;
  std::vector<std::string> shown;
  // The first callback gets the new client area; the last two note minimising and restoring in one
  // list, so that their order can be checked too.
  auto host = WebViewHost::create(parent, true,
                                  {[&](RECT client) { resized.push_back(client); }, {}, {}, {},
                                   [&] { shown.push_back("minimized"); }, [&] { shown.push_back("restored"); }});
  ASSERT_TRUE(host.ok()) << host.error().message();
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  auto host_size = [&] {
    RECT rect{};
    GetClientRect((*host)->handle(), &rect);
    return SIZE{rect.right, rect.bottom};
  };
  pump_messages();
  EXPECT_EQ(host_size().cx, 1280);
  EXPECT_EQ(host_size().cy, 820);

  // 1500 by 1000 is the outer size, frame included, so the host is compared with the measured
  // client area instead.
  SetWindowPos(parent, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(host_size().cx, recorded.client().cx);
  EXPECT_EQ(host_size().cy, recorded.client().cy);
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().right, recorded.client().cx);

  const SIZE before = host_size();
  // A minimised window has an empty client area; passing that on as a resize would add to this
  // count.
  const std::size_t resizes = resized.size();
  ShowWindow(parent, SW_MINIMIZE);
  pump_messages();
  EXPECT_EQ(resized.size(), resizes) << "a minimisation is no new size";
  ShowWindow(parent, SW_RESTORE);
  pump_messages();
  EXPECT_EQ(host_size().cx, before.cx);
  EXPECT_EQ(host_size().cy, before.cy);
  EXPECT_EQ(shown, (std::vector<std::string>{"minimized", "restored"}));
}

TEST(WebViewHostTest, PostedWorkRunsOnTheWindowThreadInOrder) {
  RecordedWindow recorded(main_entry());
  auto host = WebViewHost::create(recorded.window->handle(), true, {});
  ASSERT_TRUE(host.ok());
  std::vector<int> ran;
  std::vector<DWORD> threads;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE((*host)->post([&, i] {
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
      }));
  });
  // Joined before any message is pumped, so all five pieces are queued first and then run here.
  // Only this thread touches the two vectors, which is why they need no lock.
  poster.join();
  pump_messages();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  for (DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());

  HWND handle = (*host)->handle();
  DestroyWindow(handle);
  // The host object outlives its window: post must then report false and drop the work, or 99
  // would turn up as a sixth entry.
  EXPECT_FALSE((*host)->post([&] { ran.push_back(99); }));
  pump_messages();
  EXPECT_EQ(ran.size(), 5u);
}

}  // namespace
}  // namespace nuvro::windows_platform
