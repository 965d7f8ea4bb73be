// The WebView2 adapter against the stand-in runtime: creation, the window's coupling, settings, drops and served requests.
#include "windows/layer_test_support.hpp"

namespace nuvro::windows_platform {
namespace {

// The adapter: each test reads the calls recorded since it began.
class WebView2Adapter : public LoaderState {
 protected:
  void SetUp() override {
    LoaderState::SetUp();
    install(standin::Scope::user, L"stable", L"145.0.3800.47");
    records_.script({{"close_when_done", false}});
    records_.mark();
  }

  std::vector<json::value> values(std::string_view name) const { return records_.values(name); }

  // The engine of a web view of `entry` starting at `address`; its window's thread is this one,
  // and its background threads those of the task pool, which report the threads work ran on.
  std::shared_ptr<WebViewEngine> engine_for(WindowEntry entry, const std::string& address) {
    // The entry is a copy, so the caller's own keeps its address.
    entry.url = WindowUrl::from_text(address);
    auto engine = WebViewEngine::create(
        shell_->manager->window_services().web_views, entry,
        WebViewEnvironment{records_.folder().string(), std::nullopt, std::nullopt},
        EngineThreads{[host = host_](Task work) {
                        // Window work goes to whatever host window the shared handle names at that
                        // moment. While the handle is null the work is dropped, not kept for
                        // later.
                        if (HWND window = host->load()) WebViewHost::post_to(window, std::move(work));
                      },
                      [this](Task work) {
                        pool_.submit([this, work = std::move(work)]() mutable {
                          {
                            // The thread is noted before the work runs, so its entry exists by the
                            // time the work has any effect. The inner scope frees the lock first,
                            // so that two pieces of work can run side by side.
                            std::lock_guard guard(lock_);
                            background_threads_.push_back(GetCurrentThreadId());
                          }
                          work();
                        });
                      }},
        [](const std::string&) {});
    EXPECT_TRUE(engine) << engine.error().description();
    return std::move(*engine);
  }

  // Creates the web view and runs this thread's messages until its creation has ended.
  Result<std::shared_ptr<WebView2WebView>> create(const RecordedWindow& recorded, std::shared_ptr<WebViewEngine> engine,
                                                  Theme theme = Theme::light) {
    // The web view gets the same shared handle that the engine's window work reads.
    auto web_view = WebView2WebView::make(std::move(engine), {}, host_);
    std::optional<WebViewCreation> ended;
    // The callback writes to a local by reference, so this function must stay until creation has
    // ended; the pump below sees to that and also runs the messages which creation waits for.
    web_view->create(recorded.window->handle(), theme, [&](WebViewCreation creation) { ended = std::move(creation); });
    pump_until([&] { return ended.has_value(); });
    // A failed creation becomes a failed Result with its description, which the tests print.
    if (ended->outcome != WebViewCreation::Outcome::ready) return Failure{ended->error->description()};
    return web_view;
  }

  StandinRecords records_;
  // Registering a drop target fails on a thread without OLE. Members are destroyed in reverse
  // order, so standing before shell_ keeps the apartment until the shell is gone.
  OleApartment apartment_;  // as the run loop enters it for its web views
  TaskPool pool_{2};
  std::unique_ptr<testing::TestShell> shell_ = testing::make_test_shell();
  // Shared ownership, because the engine's callback keeps a copy of the pointer; atomic, because
  // that callback may load it from another thread.
  std::shared_ptr<std::atomic<HWND>> host_ = std::make_shared<std::atomic<HWND>>(nullptr);
  // Guards background_threads_, which the pool's threads write and a test reads.
  std::mutex lock_;
  std::vector<DWORD> background_threads_;
};

TEST_F(WebView2Adapter, AboutBlankNavigatesNowhereAndTheWebViewFollowsItsWindow) {
  RecordedWindow recorded(main_entry());
  HWND window = recorded.window->handle();
  auto engine = engine_for(main_entry(), "about:blank");
  // The expected list comes from the engine itself. Comparing whole vectors catches a script that
  // is missing, added twice or out of order.
  std::vector<json::value> scripts;
  for (const ScriptEntry& script : engine->scripts()) scripts.emplace_back(json::string(script.text));
  auto web_view = create(recorded, engine);
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  // Gives a late navigation the chance to show up before the test says there was none.
  pump_messages();
  EXPECT_TRUE(values("Navigate").empty());
  EXPECT_EQ(values("AddScriptToExecuteOnDocumentCreated"), scripts);

  SetWindowPos(window, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE client = recorded.client();
  // Bounds are recorded as left, top, right, bottom; the last record must match the client area,
  // which is smaller than the outer 1500 by 1000.
  EXPECT_EQ(values("Controller.put_Bounds").back(), (json::array{0, 0, client.cx, client.cy}));
  const size_t moves = values("Controller.NotifyParentWindowPositionChanged").size();
  // A move without a new size, so any further notice can only come from the position. How many
  // notices one move brings is left open.
  SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GT(values("Controller.NotifyParentWindowPositionChanged").size(), moves);

  ShowWindow(window, SW_MINIMIZE);
  ShowWindow(window, SW_RESTORE);
  pump_messages();
  // Index 2 is the right edge, which equals the width as the left edge is 0. A zero there would
  // mean that the empty client area of the minimised window had been passed on.
  for (const auto& bounds : values("Controller.put_Bounds"))
    EXPECT_NE(bounds.as_array().at(2), json::value(0)) << "a minimised window leaves the web view its size";

  // Destroying the window releases the controller.
  EXPECT_TRUE(values("Controller.Close").empty());
  // The test still holds the web view, so it is the window's destruction, and not the last
  // reference going, that closes the controller. It happens within this call, before any message
  // is pumped.
  DestroyWindow(window);
  EXPECT_EQ(values("Controller.Close").size(), 1u);
}

TEST_F(WebView2Adapter, TheWindowEntryShapesTheControllerAndTheSettings) {
  struct Case {
    const char* name;
    std::function<void(WindowEntry&)> change;
    Theme theme;
    // Each call listed here must be made exactly once with this value; those in `absent` must not
    // be made at all. A call in neither list is not checked.
    std::vector<std::pair<std::string, json::value>> expected;  // call, value
    std::vector<std::string> absent;
  };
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
         // One switch of the entry turns on two settings, zoom control and pinch zoom.
         entry.zoomHotkeysEnabled = true;
         entry.userAgent = "Nuvro Test/1";
         // The sense is reversed on the way: disabled in the entry becomes false for
         // IsScriptEnabled.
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
         // The runtime's colour puts alpha first, so red 10, green 20, blue 30 and alpha 200 are
         // recorded as 200, 10, 20, 30. The colour is set both in the options and on the
         // controller.
         entry.backgroundColor = RgbaColor{10, 20, 30, 200};
       },
       Theme::light,
       {{"ControllerOptions3.put_DefaultBackgroundColor", json::array{200, 10, 20, 30}},
        {"Controller2.put_DefaultBackgroundColor", json::array{200, 10, 20, 30}}},
       {}},
      {"transparent",
       [](WindowEntry& entry) {
         // Transparency wins over the background colour given beside it: the options get four
         // zeros, and the controller's own colour is not set.
         entry.transparent = true;
         entry.backgroundColor = RgbaColor{10, 20, 30, 200};
       },
       Theme::light,
       {{"ControllerOptions3.put_DefaultBackgroundColor", json::array{0, 0, 0, 0}}},
       {"Controller2.put_DefaultBackgroundColor"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Leaves the calls of earlier cases out, including those made when their web view and window
    // were destroyed at the end of the loop body.
    records_.mark();
    WindowEntry entry = main_entry();
    test.change(entry);
    RecordedWindow recorded(entry);
    auto web_view = create(recorded, engine_for(entry, "https://example.com/"), test.theme);
    ASSERT_TRUE(web_view.ok()) << web_view.error();
    for (const auto& [call, value] : test.expected) EXPECT_EQ(values(call), std::vector<json::value>{value}) << call;
    for (const auto& call : test.absent) EXPECT_TRUE(values(call).empty()) << call;
  }
}

TEST_F(WebView2Adapter, TheShellsDropTargetTakesTheRuntimesChildWindows) {
  RecordedWindow recorded(main_entry());
  auto web_view = create(recorded, engine_for(main_entry(), "https://example.com/"));
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  // The runtime must not take outside drops itself, since the shell registers a target of its own
  // on the child window.
  EXPECT_EQ(values("Controller4.put_AllowExternalDrop"), std::vector<json::value>{false});
  HWND host = FindWindowExW(recorded.window->handle(), nullptr, L"Nuvro WebView Host", nullptr);
  ASSERT_NE(host, nullptr);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr) << "the stand-in draws into a child window of the host";
  // A window can have only one drop target, so the refusal of this second one proves that the
  // first is in place. A refused registration keeps no reference, and the Release below gives up
  // the test's own.
  auto* other = new FileDropTarget(child, {});
  EXPECT_EQ(RegisterDragDrop(child, other), DRAGDROP_E_ALREADYREGISTERED);
  other->Release();

  // When the web view goes, its drop targets go before the runtime's windows.
  web_view->reset();
  EXPECT_EQ(values("Controller.Close"), (std::vector<json::value>{json::object{{"drop_target_left", false}}}));
}

TEST_F(WebView2Adapter, SchemeRequestsAreServedOffTheWindowThreadAndAnsweredOnIt) {
  records_.script(
      {{"close_when_done", false},
       {"actions", json::array{json::object{{"do", "web_resource_request"}, {"uri", "http://bexil.localhost/a"}},
                               json::object{{"do", "web_resource_request"}, {"uri", "http://bexil.localhost/b"}}}}});
  const DWORD window_thread = GetCurrentThreadId();
  RecordedWindow recorded(main_entry());
  auto web_view = create(recorded, engine_for(main_entry(), "https://example.com/"));
  ASSERT_TRUE(web_view.ok()) << web_view.error();
  // The answers pass through this thread's message queue, so it has to pump while it waits; simply
  // blocking would hold them up.
  pump_until([&] { return records_.named("event", "WebResourceResponse").size() == 2; });

  {
    std::lock_guard guard(lock_);
    // One piece of background work for each of the two requests.
    EXPECT_EQ(background_threads_.size(), 2u);
    for (DWORD thread : background_threads_)
      EXPECT_NE(thread, window_thread) << "the window's thread never waits on a handler";
  }
  const auto answered = records_.named("event", "WebResourceResponse");
  for (const auto& response : answered) {
    EXPECT_EQ(response.at("response_on_window_thread"), json::value(true));
    EXPECT_EQ(response.at("completed_on_window_thread"), json::value(true));
    const std::string hex(response.at("response").at("body_hex").as_string());
    std::string body;
    // Two hex digits make one byte: "3c" is 60, the character '<' that the page begins with.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_TRUE(body.starts_with("<!doctype html>")) << body;
  }
}

// A response's content: read in pieces from another thread, sought, told, cloned where it stands.
TEST(AgileStream, ReadsWhatItHoldsFromAnyThread) {
  // Not a multiple of the 4096-byte chunk: 24 full reads give 98,304 bytes, and the 25th gets the
  // remaining 1,696.
  std::vector<std::uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  auto stream = make_agile_stream(bytes);
  ComPtr<IAgileObject> agile;
  // IAgileObject marks an object that may be called from any apartment without marshalling, as the
  // reader thread does below.
  EXPECT_EQ(stream->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(agile.GetAddressOf())), S_OK);
  std::vector<std::uint8_t> read;
  std::thread reader([&] {
    std::uint8_t chunk[4096];
    ULONG got = 0;
    HRESULT result = S_OK;
    // A short read returns S_FALSE, which still counts as success: its bytes are appended, and
    // only then does the loop end. An error ends it without appending.
    while (result == S_OK && SUCCEEDED(result = stream->Read(chunk, sizeof chunk, &got)))
      read.insert(read.end(), chunk, chunk + got);
    EXPECT_EQ(result, S_FALSE) << "a short read at the end";
  });
  reader.join();
  EXPECT_EQ(read, bytes);
  STATSTG stat{};
  // STATFLAG_NONAME asks for no name, so there is no string for the caller to free.
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, bytes.size());
  LARGE_INTEGER to{};
  // Ten bytes before the end is position 99,990.
  to.QuadPart = -10;
  ULARGE_INTEGER now{};
  ASSERT_EQ(stream->Seek(to, STREAM_SEEK_END, &now), S_OK);
  EXPECT_EQ(now.QuadPart, bytes.size() - 10);
  ComPtr<IStream> clone;
  // The clone starts at the position of its source, so a read of 16 bytes gets the last 10 and
  // returns S_FALSE; last[9] is then byte 99,999.
  ASSERT_EQ(stream->Clone(clone.GetAddressOf()), S_OK);
  std::uint8_t last[16]{};
  ULONG got = 0;
  EXPECT_EQ(clone->Read(last, sizeof last, &got), S_FALSE);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(last[9], bytes.back());
  to.QuadPart = -1;
  EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION) << "nothing before the start";
  EXPECT_EQ(stream->Write(bytes.data(), 1, &got), STG_E_ACCESSDENIED);
}

}  // namespace
}  // namespace nuvro::windows_platform
