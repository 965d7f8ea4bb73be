#pragma once

#include <memory>
#include <string>

#include "base/diagnostics.hpp"
#include "update/program_updates.hpp"
#include "update/update_platform.hpp"

namespace nuvro {

// How often a started installer may be interrupted (the session ends, the machine powers off)
// before its version counts as failed.
inline constexpr int installer_attempts = 3;

// The updater of a per-user installation, on `platform`: nothing (no request, ever) for a
// per-machine installation, a copy run from anywhere else, or when a policy turns updates off.
// The feed is looked for at the built-in address unless a policy names a mirror. Each step it
// takes is one line of the log ("updates: ...").
std::unique_ptr<ProgramUpdates> make_updater(const UpdateContext& context,
                                             const std::shared_ptr<UpdatePlatform>& platform, Diagnostics& diagnostics);

// The feed's address and channel this build was made for.
std::string built_in_update_feed(std::string_view platform_name);
std::string_view update_channel();

}  // namespace nuvro
