#pragma once

#include <string>
#include <string_view>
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

// The scripts of one web view, in order: bootstrap, the run's invoke script, metadata, the
// composite script (freeze, pattern, ipc, core, event dispatch), each group script wrapped in a
// function, then the web view's own scripts.
BridgeScripts bridge_scripts_for(std::string_view window_label, std::string_view webview_label, bool https_scheme,
                                 bool freeze_prototype, const std::string& invoke_script,
                                 const std::vector<std::string>& group_scripts, const BridgeScripts& own_scripts);

}  // namespace nuvro
