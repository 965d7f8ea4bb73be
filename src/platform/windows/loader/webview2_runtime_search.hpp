#pragma once

// Where the WebView2 runtime is on this machine: the search that Microsoft's WebView2 loader does,
// done by the program itself. An installed runtime is registered by Microsoft's updater per
// release channel, machine-wide and per user, or installed as a package; a fixed runtime folder
// named by an override replaces the search.

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <system_error>

#include "base/result.hpp"
#include "platform/windows/webview2_api.hpp"

namespace nuvro::windows_platform {

// A runtime version: four numbers, "120.0.2210.91".
using RuntimeVersion = std::array<std::uint32_t, 4>;
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text);

// The oldest runtime the adapter can drive: the first runtime with ICoreWebView2Environment10,
// without which there are no controller options (WebView2 SDK and runtime 1.0.1210.39 /
// 101.0.1210.39, May 2022). The other newer interfaces the adapter uses are optional.
inline constexpr RuntimeVersion minimum_runtime_version{101, 0, 1210, 39};

// What the runtime's hand-over is told about the runtime it comes from.
enum class RuntimeKind { installed = 0, fixed_folder = 1 };

struct FoundRuntime {
  std::wstring dll_path;  // ...\EBWebView\<architecture>\EmbeddedBrowserWebView.dll
  std::wstring version;   // "120.0.2210.91", with " beta", " dev" or " canary" for those channels
  RuntimeKind kind = RuntimeKind::installed;
};

// What the program asks of the search; the loader's overrides (environment variables and policy
// values) have the last word.
struct RuntimeSearchRequest {
  webview2::COREWEBVIEW2_RELEASE_CHANNELS channels = static_cast<webview2::COREWEBVIEW2_RELEASE_CHANNELS>(15);
  webview2::COREWEBVIEW2_CHANNEL_SEARCH_KIND search_kind = webview2::COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
};

// One of the loader's overrides: the environment variable when it is set and not empty, else the
// policy value "Software\Policies\Microsoft\Edge\WebView2\<setting>" named after the program's
// executable (or its application user model id), machine-wide before per user.
std::optional<std::wstring> loader_override(std::wstring_view setting, std::wstring_view variable);

// A folder from an override: a relative one is taken relative to the program's own folder.
std::wstring folder_from_override(const std::wstring& folder);

// Finds the runtime. Fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (an hresult_error),
// after writing the loader's line to the debugger output, when there is none.
Result<FoundRuntime, std::error_code> find_webview2_runtime(const RuntimeSearchRequest& request = {});

}  // namespace nuvro::windows_platform
