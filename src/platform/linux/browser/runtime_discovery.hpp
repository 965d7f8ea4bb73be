#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nuvro::linux_platform {

// Reads an environment variable; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> read_environment(const char* name);

// Finds the Chromium-family browser that serves as the web view runtime on Linux. A folder in
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is the only place looked at when it is set; otherwise the
// installed browsers are tried most stable first, in the folders of PATH and /usr/bin.
std::optional<std::string> find_web_view_runtime(const EnvironmentReader& environment);

}  // namespace nuvro::linux_platform
