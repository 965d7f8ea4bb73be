/*
 * Tells the user, in a dialog that blocks until it is closed, that the web view runtime failed.
 */
#include "platform/windows/window/runtime_failure_notice.hpp"

#include <commctrl.h>

namespace nuvro::windows_platform {

void show_runtime_failure_notice(HWND owner) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // A null or already destroyed owner gives a dialog without one, so the notice does not depend on
  // the window still being there.
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Nuvro";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent =
      L"Nuvro stopped working because the web view runtime failed. Start it again, or reinstall the WebView2 "
      L"Runtime if this keeps happening.";
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace nuvro::windows_platform
