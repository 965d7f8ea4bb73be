/*
 * Drives window creation from the run loop's events: ready starts a chain in which each successful
 * creation starts the next, and a failure logs its error and quits with code 1.
 */
#include "shell/run_shell.hpp"

namespace nuvro {

std::string setup_failure_line(const ShellError& error) { return "Failed to setup app: " + error.description(); }

int run_shell(const std::vector<WindowEntry>& windows, RunLoop& loop, Diagnostics& diagnostics,
              const std::function<void()>& windows_created) {
  std::vector<const WindowEntry*> to_create;
  for (const WindowEntry& entry : windows)
    if (entry.create) to_create.push_back(&entry);

  // Creates the windows one after the other, in list order.
  std::function<void(std::size_t)> create_from = [&](std::size_t index) {
    // With no entry to create this holds at index 0, so `windows_created` still runs.
    if (index == to_create.size()) {
      if (windows_created) windows_created();
      return;
    }
    // `index` is copied because the callback may run after this call has returned; the other
    // captures are locals that last until `loop.run` returns.
    loop.create_window(*to_create[index], [&, index](const Status<ShellError>& created) {
      if (!created) {
        diagnostics.write_line(setup_failure_line(created.error()));
        return loop.quit(setup_failure_exit_code);
      }
      create_from(index + 1);
    });
  };

  return loop.run([&](const RunEvent& event) {
    switch (event.kind) {
      case RunEvent::Kind::ready:
        create_from(0);
        break;
      case RunEvent::Kind::exit_requested:
        break;  // nothing in this program holds an exit back
      case RunEvent::Kind::exit:
        loop.release_windows();
        break;
    }
  });
}

}  // namespace nuvro
