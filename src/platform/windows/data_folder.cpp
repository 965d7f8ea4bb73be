/*
 * Finds an overriding data folder and measures a given one, converting between the program's UTF-8
 * paths and Windows' wide text.
 */
#include "platform/windows/data_folder.hpp"

#include <windows.h>
#include <shlwapi.h>

#include "platform/windows/loader/webview2_runtime_search.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

std::optional<std::string> data_folder_override() {
  auto folder = loader_override(L"UserDataFolder", L"WEBVIEW2_USER_DATA_FOLDER");
  if (!folder) return std::nullopt;
  return to_utf8_lossy(folder_from_override(*folder));
}

DataFolderPlace data_folder_place(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  // The length is taken from the wide text, since UTF-8 spends two bytes on "é" but UTF-16 one
  // unit.
  return DataFolderPlace{folder, wide.size(), PathIsNetworkPathW(wide.c_str()) != FALSE};
}

}  // namespace nuvro::windows_platform
