#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/base64.hpp"
#include "platform/linux/browser_process.hpp"
#include "platform/linux/runtime_discovery.hpp"
#include "platform/linux/user_folders.hpp"

namespace nuvro::linux_platform {
namespace {

namespace fs = std::filesystem;

EnvironmentReader environment(std::map<std::string, std::string> values) {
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

}  // namespace
}  // namespace nuvro::linux_platform
