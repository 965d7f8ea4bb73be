#pragma once

#include <windows.h>

namespace nuvro::windows_platform {

// The task dialog, owned by `owner`, that tells the user the run ends because the web view
// runtime failed again; OK only. Returns when the user closes it.
void show_runtime_failure_notice(HWND owner);

}  // namespace nuvro::windows_platform
