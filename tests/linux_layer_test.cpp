#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <boost/json/parse.hpp>

#include "config/shell_config.hpp"
#include "platform/linux/base64.hpp"
#include "platform/linux/browser_process.hpp"
#include "platform/linux/browser_window_bounds.hpp"
#include "platform/linux/fetch_interception.hpp"
#include "platform/linux/layer_events.hpp"
#include "platform/linux/runtime_discovery.hpp"
#include "platform/linux/user_folders.hpp"

namespace nuvro::linux_platform {
namespace {

namespace fs = std::filesystem;

EnvironmentReader environment(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

class TempFolder {
 public:
  TempFolder()
      : path_(fs::temp_directory_path() /
              ("nuvro-layer-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void executable(const std::string& name) {
    std::ofstream(path_ / name) << "#!/bin/sh\n";
    chmod((path_ / name).c_str(), 0755);
  }

 private:
  static inline int count_ = 0;
  fs::path path_;
};

TEST(RuntimeDiscovery, FixedFolderIsTheOnlyPlaceLookedAtWhenSet) {
  TempFolder fixed, path;
  path.executable("chromium");
  EXPECT_FALSE(find_web_view_runtime(
      environment({{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.path().string()}, {"PATH", path.path().string()}})));
  fixed.executable("google-chrome-stable");
  EXPECT_EQ(find_web_view_runtime(environment({{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.path().string()}})),
            (fixed.path() / "google-chrome-stable").string());
}

TEST(RuntimeDiscovery, MostStableBrowserFirstAcrossThePath) {
  TempFolder first, second;
  first.executable("google-chrome-beta");
  second.executable("chromium");
  std::ofstream(first.path() / "google-chrome-stable") << "not executable";
  const std::string path = first.path().string() + ":" + second.path().string();
  EXPECT_EQ(find_web_view_runtime(environment({{"PATH", path}})), (second.path() / "chromium").string());
}

TEST(UserFolders, XdgFoldersWithFallbacks) {
  TempFolder home;
  EXPECT_EQ(local_app_data_folder(environment({{"HOME", "/home/u"}})), "/home/u/.local/share");
  EXPECT_EQ(local_app_data_folder(environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}})), "/data");
  EXPECT_EQ(local_app_data_folder(environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
            "/home/u/.local/share");
  EXPECT_EQ(download_folder(environment({{"HOME", home.path().string()}})), home.path().string() + "/Downloads");
  fs::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "# made by xdg-user-dirs\n"
                                                            << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
  EXPECT_EQ(download_folder(environment({{"HOME", home.path().string()}})), home.path().string() + "/Telechargements");
}

TEST(BrowserArgumentText, SplitsAtSpacesKeepingQuotedParts) {
  EXPECT_EQ(split_arguments("--a --b=1"), (std::vector<std::string>{"--a", "--b=1"}));
  EXPECT_EQ(split_arguments("  --a   --b  "), (std::vector<std::string>{"--a", "--b"}));
  EXPECT_EQ(split_arguments("\"--host-resolver-rules=MAP a:443 127.0.0.1:9\" --x"),
            (std::vector<std::string>{"--host-resolver-rules=MAP a:443 127.0.0.1:9", "--x"}));
  EXPECT_EQ(split_arguments("--x=\"\""), (std::vector<std::string>{"--x="}));
  EXPECT_TRUE(split_arguments("").empty());
}

TEST(Base64, RoundTripsAndRejectsNonsense) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\x00\xfe", 3), "/wD+"}};  // RFC 4648 test vectors
  for (const auto& [plain, encoded] : vectors) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes);
  }
  EXPECT_FALSE(base64_decode("Zm9v!"));
  EXPECT_FALSE(base64_decode("Zg==Zg"));
}

namespace json = boost::json;

TEST(LayerEvents, BecomeTheShellEventsWithTheirPayloadsInPhysicalPixels) {
  struct Case {
    const char* event;
    std::optional<std::string> name;  // nothing: the web view acts on it itself
    const char* payload;
    bool to_window;
  };
  const Case cases[] = {
      {R"({"type":"focus"})", "bexil://focus", "null", true},
      {R"({"type":"theme","theme":"dark"})", "bexil://theme-changed", R"("dark")", true},
      {R"({"type":"resize","width":640,"height":400,"scale":1.5})", "bexil://resize", R"({"width":960,"height":600})",
       true},
      {R"({"type":"scale","scale":2,"width":100,"height":50})", "bexil://scale-change",
       R"({"scaleFactor":2E0,"size":{"width":200,"height":100}})", true},
      {R"({"type":"drag-enter","x":3,"y":4})", "bexil://drag-enter", R"({"paths":[],"position":{"x":3E0,"y":4E0}})",
       false},
      {R"({"type":"drag-leave"})", "bexil://drag-leave", "null", false},
      {R"({"type":"close"})", std::nullopt, "", true},
      {R"({"type":"drop","count":1})", std::nullopt, "", true},
      {R"({"type":"unknown"})", std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    const auto raised = shell_event_for(json::parse(c.event).as_object());
    ASSERT_EQ(raised.has_value(), c.name.has_value()) << c.event;
    if (!raised) continue;
    EXPECT_EQ(raised->name, *c.name) << c.event;
    EXPECT_EQ(raised->payload, json::parse(c.payload)) << c.event;
    EXPECT_EQ(raised->to_window, c.to_window) << c.event;
  }
}

TEST(BrowserWindowBounds, CentringFromTheScreenMetricsAndTheSizeLimits) {
  WindowEntry entry = build_shell_config(nullptr)->config.windows.at(0);  // 1280x820, centred, min 1024x680
  // outer 1290x851 around an inner 1280x820, on a 1920x1080 screen whose panel takes 40 pixels.
  const auto placement = placement_from_metrics(entry, json::parse("[1290,851,1280,820,1,0,0,1920,1040,1920,1080]"));
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->frame_width, 10);
  EXPECT_EQ(placement->frame_height, 31);
  ASSERT_TRUE(placement->position);
  EXPECT_EQ(*placement->position, (std::pair<double, double>{315, 94}));
  EXPECT_EQ(window_bounds(1280, 820, *placement), json::parse(R"({"width":1290,"height":851,"left":315,"top":94})"));
  EXPECT_FALSE(placement_from_metrics(entry, json::parse("[1,2,3]"))) << "metrics the page could not give";

  EXPECT_EQ(size_within_limits(entry, 800, 900), (std::pair<double, double>{1024, 900}));
  EXPECT_FALSE(size_within_limits(entry, 1300, 900));
}

TEST(FetchInterception, PausedRequestsBecomeSchemeRequestsAndAnswersFulfilments) {
  const std::vector<std::string> schemes = {"bexil", "ipc"};
  const auto paused =
      paused_scheme_request(json::parse(R"({"url":"http://ipc.localhost/plugin%3Aapp%7Cversion","method":"POST",
                      "headers":{"Bexil-Callback":"1"},"postDataEntries":[{"bytes":"e30="}]})")
                                .as_object(),
                            schemes, false);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->scheme, "ipc");
  EXPECT_EQ(paused->request.url, "ipc://localhost/plugin%3Aapp%7Cversion");
  EXPECT_EQ(paused->request.method, "POST");
  EXPECT_EQ(paused->request.headers["Bexil-Callback"], "1");
  EXPECT_EQ(std::string(paused->request.body.begin(), paused->request.body.end()), "{}");
  EXPECT_FALSE(paused_scheme_request(json::parse(R"({"url":"https://app.nuvro.com/"})").as_object(), schemes, false));

  SchemeResponse response;
  response.status = http::status::not_found;
  response.headers.set("Content-Type", "text/plain");
  response.set_text_body("no");
  EXPECT_EQ(fulfil_parameters("7", response), json::parse(R"({"requestId":"7","responseCode":404,
                            "responseHeaders":[{"name":"Content-Type","value":"text/plain"}],"body":"bm8="})"));
}

}  // namespace
}  // namespace nuvro::linux_platform
