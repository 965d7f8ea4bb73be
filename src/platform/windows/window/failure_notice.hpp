#pragma once

#include <windows.h>

#include <string>
#include <system_error>

namespace nuvro::windows_platform {

// Why a run ends after its window has appeared, as the user is told: a standard error nobody reads
// and a window that vanishes would tell nothing.
enum class RunEnd {
  data_folder_not_writable,  // the runtime may not write its data folder
  disk_full,                 // the disk of the data folder is full
  other_settings_running,    // another copy uses the data folder with other browser arguments
  web_view_not_made,         // the web view could not be made for another reason
  page_crashed_again,        // the page crashed again within a minute
  page_stopped_by_security,  // security software ended the page's renderer, again within a minute
  runtime_failed_again,      // the runtime's browser process ended again within a minute
};

// A failure to make the web view, told apart by its code (an HRESULT, or a Win32 error of the file
// system): access denied, a full disk, the runtime's "invalid state" of a data folder another copy
// holds with other arguments (WebView2Feedback #1213), anything else.
RunEnd run_end_of(const std::error_code& error);

// The notice's text: what happened, in plain words, what to do, and where the log is.
// `data_folder` and `detail` (the failure's own text) are named where they help.
std::wstring failure_notice_text(RunEnd end, const std::string& data_folder, const std::string& detail,
                                 const std::string& log_file);

// The task dialog, owned by `owner` while it exists, that says `text`; OK only. Returns when the
// user closes it.
void show_failure_notice(HWND owner, const std::wstring& text);

}  // namespace nuvro::windows_platform
