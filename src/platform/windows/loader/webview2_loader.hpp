#pragma once

// The two operations of Microsoft's WebView2 loader that the program uses, done by the program
// itself so that it needs nothing beside it: the version query and the environment's creation,
// which hands over to the runtime found (webview2_runtime_search.hpp).

#include <windows.h>

#include <string>
#include <system_error>

#include "base/result.hpp"
#include "platform/windows/webview2_api.hpp"

namespace nuvro::windows_platform {

// GetAvailableCoreWebView2BrowserVersionString with no browser folder: the version of the runtime
// that environment creation would use, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
Result<std::wstring, std::error_code> available_webview2_version();

// CreateCoreWebView2EnvironmentWithOptions with no browser folder. The runtime's DLL is loaded and
// its CreateWebViewEnvironmentWithOptionsInternal called with the data folder (after the loader's
// override) and `options`; `handler` then receives the runtime's ICoreWebView2Environment. A
// failed completion repeats the search and the hand-over once before `handler` hears of it. The
// result is the hand-over's, as a WebView2 error (web_view_runtime_error): a missing export is
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), a DLL that does not load the system's error. The
// runtime and the program's handler speak HRESULTs, as WebView2's interfaces do.
Status<std::error_code> create_webview2_environment(const std::wstring& user_data_folder,
                                    webview2::ICoreWebView2EnvironmentOptions* options,
                                    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace nuvro::windows_platform
