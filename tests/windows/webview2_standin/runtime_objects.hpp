#pragma once

// The stand-in runtime's objects: an environment that creates controllers, whose web view records
// every call it receives and raises the events of the test's script. Tests only; never shipped.

#include <string>

#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_api.hpp"

namespace nuvro::standin {

using windows_platform::ComPtr;

// A new environment object, made with these browser arguments.
ComPtr<webview2::ICoreWebView2Environment> make_environment(std::string browser_arguments);

// Whether a web view's browser process has ended under the current script: web views made after
// that play the script's "actions_after_restart". A new script starts afresh. Kept for the whole
// process, so that a newer stand-in runtime loaded beside this one knows it too.
bool browser_ended_under_script();
void set_browser_ended_under_script(bool ended);

}  // namespace nuvro::standin
