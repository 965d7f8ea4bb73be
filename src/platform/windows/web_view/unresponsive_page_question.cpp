/*
 * Shows a modal task dialog with two custom buttons and turns the pressed one into a yes or no.
 */
#include "platform/windows/web_view/unresponsive_page_question.hpp"

#include <commctrl.h>

namespace nuvro::windows_platform {

bool ask_wait_or_reload_page(HWND owner) {
  constexpr int wait = 100, reload = 101;
  const TASKDIALOG_BUTTON buttons[] = {{wait, L"Wait"}, {reload, L"Reload"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // A window already destroyed is replaced by no owner, so the question can still be shown.
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = L"Nuvro";
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = L"Nuvro is not responding";
  config.pszContent = L"You can wait for it to respond, or reload it.";
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = wait;
  int pressed = wait;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return false;
  // Escape or closing gives IDCANCEL, which is 2 and so differs from 101: false, like Wait.
  return pressed == reload;
}

}  // namespace nuvro::windows_platform
