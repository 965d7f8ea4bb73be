/*
 * Works out where the user's data and downloads go, from environment variables and the desktop's
 * user-dirs.dirs file. Both public functions take the environment as a reader function and accept
 * only absolute paths from it, falling back to folders under HOME. A Failure arises only when HOME
 * is needed and unusable.
 */
#include "platform/linux/user_folders.hpp"

#include <fstream>
#include <optional>

namespace nuvro::linux_platform {
namespace {

std::optional<std::string> absolute(const std::optional<std::string>& value) {
  if (value && !value->empty() && value->front() == '/') return value;
  return std::nullopt;
}

Result<std::string> home(const EnvironmentReader& environment) {
  if (auto value = absolute(environment("HOME"))) return *value;
  return Failure{std::string("HOME is not set to an absolute folder; there is no folder for the user's data")};
}

}  // namespace

Result<std::string> local_app_data_folder(const EnvironmentReader& environment) {
  // HOME is not consulted when this is absolute, so the call succeeds even without a home folder.
  if (auto data = absolute(environment("XDG_DATA_HOME"))) return *data;
  auto home_folder = home(environment);
  if (!home_folder) return home_folder;
  return *home_folder + "/.local/share";
}

Result<std::string> download_folder(const EnvironmentReader& environment) {
  auto home_folder = home(environment);
  if (!home_folder) return home_folder;
  std::string config = *home_folder + "/.config";
  if (auto value = absolute(environment("XDG_CONFIG_HOME"))) config = *value;
  // A file that cannot be opened yields no lines, and the default at the end applies.
  std::ifstream dirs(config + "/user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    // Cuts the key and the closing quote: for a value of $HOME/Downloads the line has 34
    // characters, and 34 - 18 - 1 = 15 remain.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) value.replace(0, 5, *home_folder);
    if (!value.empty() && value.front() == '/') return value;
  }
  return *home_folder + "/Downloads";
}

}  // namespace nuvro::linux_platform
