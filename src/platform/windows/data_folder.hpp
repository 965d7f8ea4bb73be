#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/data_folder_place.hpp"

namespace nuvro::windows_platform {

// The web view's data folder as the loader's override names it (WEBVIEW2_USER_DATA_FOLDER, or the
// UserDataFolder policy), relative ones taken from the program's folder; nothing without one.
std::optional<std::string> data_folder_override();

// Where `folder` is: its length in UTF-16 units, as the system's path limit counts, and whether
// it is on a network resource (a UNC path, or a drive mapped to a share).
DataFolderPlace data_folder_place(const std::string& folder);

}  // namespace nuvro::windows_platform
