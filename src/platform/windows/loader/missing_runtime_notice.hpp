#pragma once

#include <windows.h>

namespace nuvro::windows_platform {

// The task dialog that tells the user that no WebView2 runtime was found, with the link to the
// download page; returns when the user closes it.
void show_missing_runtime_notice();

// The dialog's notification callback: a clicked link opens in the system's browser.
HRESULT CALLBACK missing_runtime_notice_callback(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR);

}  // namespace nuvro::windows_platform
