#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/invoke_key.hpp"
#include "bridge/command_group_registry.hpp"
#include "bridge/page_events.hpp"
#include "bridge/routing.hpp"
#include "config/shell_config.hpp"
#include "engine/web_view_context.hpp"
#include "engine/web_view_engine.hpp"

namespace nuvro {

// What a platform's run loop takes from the shell: what web views are made from, the page events
// its windows raise, and the windows' default icon.
struct WindowServices {
  WebViewServices web_views;
  PageEvents& page_events;
  const std::optional<RgbaImage>& default_window_icon;
};

// The one shared record of a run: the configuration and its tables, the invoke key and the
// rendered invoke script, the command line, the command groups, the page events, the web view
// contexts and the routing that consults them. Start-up makes it and keeps it until the process
// ends; nothing is handed the whole of it, each user gets the parts it needs. (A record, whatever
// its name says: it manages nothing.)
struct ShellManager {
  ShellManager(BuiltConfiguration built, InvokeKey invoke_key, std::string invoke_script, RandomSource random,
               Diagnostics& diagnostics);
  ShellManager(const ShellManager&) = delete;
  ShellManager& operator=(const ShellManager&) = delete;

  WindowServices window_services();

  BuiltConfiguration built;
  InvokeKey invoke_key;
  std::string invoke_script;
  std::vector<std::string> arguments;  // the command line; it changes nothing
  CommandGroupRegistry command_groups;
  PageEvents page_events;
  WebViewContextRegistry web_view_contexts;
  RandomSource random;
  Diagnostics& diagnostics;
  Router router;
};

}  // namespace nuvro
