#include "platform/linux/user_folders.hpp"

#include <fstream>

namespace nuvro::linux_platform {
namespace {

std::string home(const EnvironmentReader& environment) {
  auto value = environment("HOME");
  return value && !value->empty() ? *value : std::string("/tmp");
}

}  // namespace

std::string local_app_data_folder(const EnvironmentReader& environment) {
  if (auto data = environment("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') return *data;
  return home(environment) + "/.local/share";
}

std::string download_folder(const EnvironmentReader& environment) {
  const std::string home_folder = home(environment);
  std::string config = home_folder + "/.config";
  if (auto value = environment("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') config = *value;
  std::ifstream dirs(config + "/user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) value.replace(0, 5, home_folder);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home_folder + "/Downloads";
}

}  // namespace nuvro::linux_platform
