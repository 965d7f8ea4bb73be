#pragma once

#include <functional>
#include <optional>

#include "base/result.hpp"
#include "base/shell_error.hpp"
#include "base/task.hpp"
#include "config/window_entry.hpp"

namespace nuvro {

// What the run loop reports over a run, in this order: Ready once, ExitRequested when the last
// window is gone (or an exit with a code was asked for), Exit once after the loop has stopped.
struct RunEvent {
  enum class Kind { ready, exit_requested, exit };
  Kind kind;
  std::optional<int> exit_code;
};

// The window shell's run loop on the main thread; each platform layer implements it.
class RunLoop {
 public:
  using EventHandler = std::function<void(const RunEvent&)>;

  virtual ~RunLoop() = default;

  // Runs until the loop stops; returns the exit code.
  virtual int run(EventHandler handler) = 0;
  // Stops the loop at once with `exit_code`: no further events are reported.
  virtual void quit(int exit_code) = 0;
  // Hands `work` to the loop's thread; callable from any thread.
  virtual void post(Task work) = 0;

  // Creates the window and its web view from the entry, on the loop's thread, and reports the
  // outcome through `done` (on the loop's thread, once) when creation has finished.
  virtual void create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) = 0;
  // Releases every window and web view that remains.
  virtual void release_windows() = 0;
  // Whether the run ended because the system ended the user's session (no user quit: nothing
  // waits for the program's end, and an update staged for the quit stays for the next start).
  virtual bool ended_with_the_session() const { return false; }
};

}  // namespace nuvro
