#pragma once

#include <optional>
#include <string>

#include "engine/web_view_environment.hpp"

namespace nuvro::linux_platform {

// Reads a variable of this process's environment (an EnvironmentReader).
std::optional<std::string> read_environment(const char* name);

// Finds the Chromium-family browser that serves as the web view runtime on Linux. A folder in
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is the only place looked at when it is set; otherwise the
// installed browsers are tried most stable first, in the folders of PATH and /usr/bin.
std::optional<std::string> find_web_view_runtime(const EnvironmentReader& environment);

}  // namespace nuvro::linux_platform
