#pragma once

// Installs the stand-in runtime into the Wine prefix the way Microsoft's updater registers a real
// one, and removes it again. Tests only.

#include <windows.h>

#include <string>
#include <string_view>

namespace nuvro::standin {

enum class Scope { machine, user };

// The registry key of a release channel ("stable", "beta", "dev", "canary") under which the
// updater registers its installations (in the 32-bit registry view).
std::wstring channel_key(std::wstring_view channel);

// Copies `dll` (the stand-in EmbeddedBrowserWebView.dll) into a folder named after `version`, as
// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll (leaving the DLL out when `with_dll` is
// false), and registers the folder for the channel. Returns the folder.
std::wstring install_runtime(const std::wstring& dll, Scope scope, std::wstring_view channel, std::wstring_view version,
                             bool with_dll = true);

// Puts `dll` into a fixed runtime folder: <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
void install_fixed_runtime(const std::wstring& dll, const std::wstring& folder);

// Removes every registered installation of every channel, with its folder.
void remove_all_runtimes();

}  // namespace nuvro::standin
