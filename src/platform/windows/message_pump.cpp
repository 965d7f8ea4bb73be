/*
 * Keeps the calling thread's messages flowing while it waits for a condition.
 */
#include "platform/windows/message_pump.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

Status<std::string> pump_messages_until(const std::function<bool()>& finished) {
  MSG message{};
  while (!finished()) {
    // GetMessageA blocks, and the condition is tested only between messages, so its change must be
    // accompanied by a message to this thread.
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) return Failure{system_error_text(GetLastError())};
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return Failure{std::string("the program is quitting")};
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return Done{};
}

}  // namespace nuvro::windows_platform
