#pragma once

#include <memory>
#include <vector>

#include "bridge/command_group.hpp"

namespace nuvro {

// The command groups registered at start-up, in registration order: path, event, window,
// webview, app, resources, image, menu.
std::vector<std::shared_ptr<CommandGroup>> builtin_command_groups();

// The group "__BEXIL_CHANNEL__" that serves set-aside channel data back to pages.
std::shared_ptr<CommandGroup> channel_command_group();

}  // namespace nuvro
