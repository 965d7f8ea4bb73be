#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/startup_platform.hpp"

namespace nuvro::linux_platform {

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-28-amd64": PRETTY_NAME of os-release and the kernel.
std::string operating_system_description(std::string_view os_release, std::string_view kernel_release);

// The browser found as the web view runtime and its channel by its program name ("chromium",
// "google-chrome-beta"), or that none was found. Its version comes from the browser once it runs.
std::string web_view_runtime_description(const std::optional<std::string>& browser);

// "per machine" for the Debian package's program (/usr/bin/nuvro, with the package's own
// /usr/share/doc/nuvro beside it; the dpkg database is dpkg's own to read), else "not installed".
std::string installation_description(const std::filesystem::path& executable, bool package_files_present);

// The facts of this machine and run.
StartFacts linux_start_facts();

}  // namespace nuvro::linux_platform
