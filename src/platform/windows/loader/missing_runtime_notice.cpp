/*
 * Shows a modal error dialog whose text comes from the shared shell code, and opens a link clicked
 * in it. TaskDialogIndirect calls missing_runtime_notice_callback while
 * show_missing_runtime_notice waits for it to return.
 */
#include "platform/windows/loader/missing_runtime_notice.hpp"

#include <commctrl.h>
#include <oleauto.h>
#include <shellapi.h>

#include "platform/windows/wide_text.hpp"
#include "shell/missing_runtime_notice.hpp"

namespace nuvro::windows_platform {

HRESULT CALLBACK missing_runtime_notice_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  // S_OK also lets the dialog close when a button is clicked; S_FALSE would keep it open.
  return S_OK;
}

void show_missing_runtime_notice() {
  // `config` holds bare pointers into both strings, so they must live until TaskDialogIndirect
  // returns.
  const std::wstring title = to_wide(missing_runtime_title);
  const std::wstring content = to_wide(missing_runtime_content());

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = missing_runtime_notice_callback;
  if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) {
    // GetErrorInfo takes the thread's pending error object and hands over its reference, which is
    // released here so that no later call finds it.
    IErrorInfo* error = nullptr;
    if (GetErrorInfo(0, &error) == S_OK && error) error->Release();
  }
}

}  // namespace nuvro::windows_platform
