#pragma once

#include <string>

#include "base/result.hpp"
#include "platform/linux/browser/runtime_discovery.hpp"

namespace nuvro::linux_platform {

// The user's local application data folder: $XDG_DATA_HOME, else ~/.local/share. Fails when
// neither names an absolute folder: the data never goes to a shared folder instead.
Result<std::string> local_app_data_folder(const EnvironmentReader& environment);

// The user's download folder: XDG_DOWNLOAD_DIR of ~/.config/user-dirs.dirs, else ~/Downloads.
// Fails when there is no home folder to find it in.
Result<std::string> download_folder(const EnvironmentReader& environment);

}  // namespace nuvro::linux_platform
