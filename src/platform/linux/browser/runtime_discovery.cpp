/*
 * Looks for a browser executable by trying known names in a list of folders. The list is either
 * the one folder fixed by the environment or the folders of PATH followed by `/usr/bin`, and the
 * first match wins.
 */
#include "platform/linux/browser/runtime_discovery.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace nuvro::linux_platform {
namespace fs = std::filesystem;

namespace {

// Most stable first: distribution Chromium, then the stable, beta and development channels.
constexpr const char* browser_names[] = {
    "chromium",
    "chromium-browser",
    "google-chrome-stable",
    "google-chrome",
    "microsoft-edge-stable",
    "google-chrome-beta",
    "microsoft-edge-beta",
    "google-chrome-unstable",
    "microsoft-edge-dev",
    "chrome",
};

// Directories can carry the execute bit too, hence the test for a regular file; the error overload
// turns an unreadable path into false instead of an exception.
bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> first_in(const std::vector<fs::path>& folders) {
  // Names form the outer loop, so `chromium` in the last folder still beats `google-chrome-beta`
  // in the first.
  for (const char* name : browser_names)
    for (const fs::path& folder : folders)
      if (is_executable_file(folder / name)) return (folder / name).string();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> find_web_view_runtime(const EnvironmentReader& environment) {
  // A variable that is set but empty counts as not set.
  if (auto fixed = environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); fixed && !fixed->empty())
    return first_in({fs::path(*fixed)});

  std::vector<fs::path> folders;
  if (auto path = environment("PATH")) {
    std::size_t start = 0;
    while (start <= path->size()) {
      const std::size_t end = path->find(':', start);
      const std::string folder = path->substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Empty parts are dropped: `/a::/b` gives `/a` and `/b`.
      if (!folder.empty()) folders.emplace_back(folder);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  folders.emplace_back("/usr/bin");
  return first_in(folders);
}

}  // namespace nuvro::linux_platform
