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

// The test's script, read from the file that NUVRO_STANDIN_SCRIPT names ({} without one):
// "environment_result" (an HRESULT the environment completion reports), "actions" (what to raise
// once the first navigation has completed) and "close_when_done" (default true).
const boost::json::object& script();

// Runs `work` later on this thread, through the stand-in's own message window.
void post(std::function<void()> work);

using windows_platform::to_utf8_lossy;
using windows_platform::to_wide;
// A copy in CoTaskMem, as the runtime hands out text.
LPWSTR co_text(std::wstring_view text);
boost::json::value text_or_null(LPCWSTR text);

}  // namespace nuvro::standin
