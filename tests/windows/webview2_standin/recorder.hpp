#pragma once

// The stand-in runtime's record of every call it receives, and the test's script of what it
// raises. Tests only; never shipped.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "platform/windows/wide_text.hpp"

namespace nuvro::standin {

// Appends one call, as a JSON line, to the file that NUVRO_STANDIN_LOG names.
void record(boost::json::object call);

// The test's script, read anew from the file that NUVRO_STANDIN_SCRIPT names at every environment
// creation ({} without one):
// - "environment_result": an HRESULT that every environment completion reports;
// - "controller_result": an HRESULT that every controller completion reports;
// - "running_browser_arguments": another copy's browser on the data folder runs with these, and
//   a controller of an environment with other ones fails;
// - "environment_failures": how many environment completions fail (E_FAIL) before one succeeds,
//   counted from the moment this script was first read;
// - "before_environment_completes", "before_controller_completes": "quit" (the thread's quit
//   message, and no completion), "close_window" (the user closes the top-level window, ahead
//   of the completion) or "minimize_window" (the user minimises it then);
// - "actions": what to raise once the first navigation has completed; the browser process ending
//   (a "process_failed" of kind 0) ends that web view's actions, as the real one raises nothing
//   more; a "new_browser_version" installs this stand-in again as a newer "version" of the
//   user's stable runtime, as the runtime's updater does, and the environment announces it;
// - "actions_after_restart": what a web view created after the first one in the process raises
//   instead (none without it);
// - "response_failures": how many CreateWebResourceResponse calls fail (E_FAIL) in the process;
// - "close_when_done": whether the window is closed after the actions (default true);
// - "answer_delay_ms": how long each script addition takes to be answered;
// - "navigation_failures": the addresses whose navigations fail, each with its web error status;
//   "redirects", "downloads", "retried": what else becomes of a navigation (runtime_objects.cpp);
// - "memory_target": false for a runtime without ICoreWebView2_19;
// - "nested_frames": false for a runtime without ICoreWebView2Frame7;
// - "browser_exits_during_creation": how many controller creations the browser process ends under;
// - "browser_ends_while_scripts_are_added": "failed" or "unanswered": the first web view's browser
//   ends while its scripts are added, and what becomes of the additions (runtime_objects.cpp).
// Reads the script; true when it differs from the one read before.
bool load_script();
const boost::json::object& script();

// Runs `work` later on this thread, through the stand-in's own message window; `post_after` no
// sooner than `milliseconds` from now.
void post(std::function<void()> work);
void post_after(unsigned milliseconds, std::function<void()> work);
// How long the runtime takes to answer a call that completes later (the script's
// "answer_delay_ms", 0 without it): a slow machine's round trip to the browser process.
unsigned answer_delay_ms();

// What the script asks to happen before the completion named `step`: the user closing the
// program's top-level window, posted now so that it comes first; or the thread's quit message,
// which comes only once the queue is empty, so the runtime then never completes. False when the
// completion is not to come.
bool before_completion(std::string_view step);

// Where the runtime's environment says it writes its crash dumps.
inline constexpr wchar_t failure_report_folder[] = L"C:\\nuvro-standin\\EBWebView\\Crashpad\\reports";

// The thread that asked for the environment: the program's window thread.
DWORD& creating_thread();
// The stand-in DLL's own module and path.
HMODULE own_module();
std::wstring own_wide_path();
std::string own_path();

using windows_platform::to_utf8_lossy;
using windows_platform::to_wide;
// A copy in CoTaskMem, as the runtime hands out text.
LPWSTR co_text(std::wstring_view text);
boost::json::value text_or_null(LPCWSTR text);

}  // namespace nuvro::standin
