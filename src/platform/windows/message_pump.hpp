#pragma once

#include <functional>

#include "shell/result.hpp"

namespace nuvro::windows_platform {

// Runs this thread's message loop (GetMessageA, TranslateMessage, DispatchMessageA) until
// `finished` says so, so that window messages keep flowing while an asynchronous runtime call
// completes. Fails when the queue fails or the thread is asked to quit (the quit request is
// put back for the outer loop).
Status<std::string> pump_messages_until(const std::function<bool()>& finished);

}  // namespace nuvro::windows_platform
