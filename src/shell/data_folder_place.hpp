#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nuvro {

// Where the web view's data folder is, as far as the runtime's keeping of it depends on it.
struct DataFolderPlace {
  std::string path;            // as the runtime is given it
  std::size_t path_units = 0;  // its length as the system counts a path's (UTF-16 units on Windows)
  bool on_network = false;     // on a share: a UNC path, or a drive mapped to one
};

// The runtime keeps service-worker caches some 140 characters below the EBWebView folder it makes
// in its data folder: from 117 characters before that folder, their paths pass the system's 260
// and the caches fail (WebView2Feedback #1900, #3756).
inline constexpr std::size_t longest_data_folder_for_caches = 116;

// What the log's start line says of a data folder whose place costs the runtime something: on a
// network path (which Microsoft's guidance on the data folder rules out: slow, and its data may
// be lost or locked by another computer's copy), or too long for its caches; nothing where the
// place is fine.
std::optional<std::string> data_folder_note(const DataFolderPlace& place);

}  // namespace nuvro
