#pragma once

#include <windows.h>

namespace nuvro::windows_platform {

// The task dialog, owned by `owner`, that asks the user what to do with a page that does not
// respond, as a browser asks: wait for it, or reload it. True for reloading; returns when the
// user answers (closing the dialog is waiting).
bool ask_wait_or_reload_page(HWND owner);

}  // namespace nuvro::windows_platform
