#pragma once

#include <memory>
#include <vector>

#include "bridge/command_group.hpp"

namespace nuvro {

class PageEvents;

// The command groups registered at start-up, in registration order: path, event, window,
// webview, app, resources, image, menu. The event group raises its events through `events`.
std::vector<std::shared_ptr<CommandGroup>> builtin_command_groups(PageEvents& events);

// The group "__BEXIL_CHANNEL__" that serves set-aside channel data back to pages.
std::shared_ptr<CommandGroup> channel_command_group();

}  // namespace nuvro
