#pragma once

#include <string>
#include <vector>

namespace nuvro {

// One script placed into every document of a web view before the document's own scripts.
struct ScriptEntry {
  std::string text;
  bool main_frame_only = true;
};
using BridgeScripts = std::vector<ScriptEntry>;

// The script that defines `window.ipc` over the runtime's page-to-host message channel; the web
// view layer registers it before every other script.
std::string ipc_channel_script();

}  // namespace nuvro
