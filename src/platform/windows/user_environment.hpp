#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace nuvro::windows_platform {

// The user's local application data folder (the known folder LocalAppData), in UTF-8.
Result<std::string> local_app_data_folder();

// An environment variable of the process in UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Creates `folder` with any missing parents; an existing folder is as good.
Status<> create_folder(const std::string& folder);

}  // namespace nuvro::windows_platform
