#include "platform/windows/window/failure_notice.hpp"

#include <commctrl.h>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

RunEnd run_end_of(const std::error_code& error) {
  // HRESULTs of the runtime's calls, and the Win32 errors a folder's creation gives.
  const auto code = static_cast<HRESULT>(error.value());
  const auto is = [&](DWORD win32) {
    return code == HRESULT_FROM_WIN32(win32) ||
           (error.category() == std::system_category() && error.value() == static_cast<int>(win32));
  };
  if (is(ERROR_ACCESS_DENIED) || code == E_ACCESSDENIED || error == std::errc::permission_denied)
    return RunEnd::data_folder_not_writable;
  if (is(ERROR_DISK_FULL) || is(ERROR_HANDLE_DISK_FULL) || error == std::errc::no_space_on_device)
    return RunEnd::disk_full;
  if (code == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) return RunEnd::other_settings_running;
  return RunEnd::web_view_not_made;
}

std::wstring failure_notice_text(RunEnd end, const std::string& data_folder, const std::string& detail,
                                 const std::string& log_file) {
  std::wstring words;
  const std::wstring folder = to_wide(data_folder);
  switch (end) {
    case RunEnd::data_folder_not_writable:
      words = L"Nuvro cannot open its window because Windows does not let it write to its data folder, " + folder +
              L". Make sure the folder is yours and not read-only, then start Nuvro again.";
      break;
    case RunEnd::disk_full:
      words = L"Nuvro cannot open its window because the disk that holds its data folder, " + folder +
              L", is full. Free some space on it, then start Nuvro again.";
      break;
    case RunEnd::other_settings_running:
      words = L"Nuvro cannot open its window while another copy of it, started with other settings, uses its data "
              L"folder. Close every copy of Nuvro, then start it again.";
      break;
    case RunEnd::web_view_not_made:
      words = L"Nuvro cannot open its window because the WebView2 Runtime could not show it (" + to_wide(detail) +
              L"). Start Nuvro again, or reinstall the WebView2 Runtime if this keeps happening.";
      break;
    case RunEnd::page_crashed_again:
      words = L"Nuvro stopped because its page crashed twice within a minute. Start Nuvro again.";
      break;
    case RunEnd::page_stopped_by_security:
      words = L"Nuvro stopped because security software on this computer stopped its page, twice within a minute. "
              L"Ask whoever looks after this computer to allow the Microsoft Edge WebView2 Runtime, then start "
              L"Nuvro again.";
      break;
    case RunEnd::runtime_failed_again:
      words = L"Nuvro stopped working because the web view runtime failed. Start it again, or reinstall the WebView2 "
              L"Runtime if this keeps happening.";
      break;
  }
  return words + L"\n\nWhat happened is written in the log: " + to_wide(log_file);
}

void show_failure_notice(HWND owner, const std::wstring& text) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Nuvro";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace nuvro::windows_platform
