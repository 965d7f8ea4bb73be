#pragma once

#include <memory>

#include "base/program_diagnostics.hpp"
#include "update/program_updates.hpp"

namespace nuvro::windows_platform {

// The program's policy key (HKLM first, then HKCU) and its values for updates:
//   UpdatesEnabled  REG_DWORD  0 turns updates off: no request is made at all
//   UpdateFeedUrl   REG_SZ     the feed's address on a mirror, instead of the built-in one
inline constexpr wchar_t update_policy_key[] = L"Software\\Policies\\Nuvro";

// The updater (update/updater.hpp) on Windows' own stacks: WinHTTP, CNG, WinVerifyTrust, the
// registry's policies and CreateProcessW. Nothing (no request, ever) for a per-machine
// installation, a copy run from anywhere else, or when a policy turns updates off.
std::unique_ptr<ProgramUpdates> make_windows_updates(const UpdateContext& context, ProgramDiagnostics& diagnostics);

}  // namespace nuvro::windows_platform
