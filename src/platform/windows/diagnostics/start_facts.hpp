#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/loader/webview2_runtime_search.hpp"
#include "shell/startup_platform.hpp"

namespace nuvro::windows_platform {

// "Windows 10.0.19045.3803 (22H2)": the version the kernel reports, the update build revision and
// the display version where the registry has them.
std::string operating_system_description(unsigned major, unsigned minor, unsigned build, std::optional<unsigned> revision,
                                         const std::optional<std::wstring>& display_version);

// "WebView2 145.0.3800.47 (stable channel) at <folder>", "... (fixed folder) at <folder>", or
// "none found".
std::string web_view_runtime_description(const std::optional<FoundRuntime>& runtime);

// "per user" when the program's folder is the install location the per-user installer recorded,
// "per machine" when it is the machine-wide installer's folder under Program Files, else
// "not installed". Folders compare without regard to case or a trailing separator.
std::string installation_description(std::wstring_view program_folder, const std::optional<std::wstring>& per_user_location,
                                     std::wstring_view per_machine_location);

// How this copy of the program is installed, as `installation_description` says it.
std::string this_installation(std::string_view identifier);

// The facts of this machine and run.
StartFacts windows_start_facts(std::string_view identifier);

}  // namespace nuvro::windows_platform
