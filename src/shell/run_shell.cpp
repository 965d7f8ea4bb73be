#include "shell/run_shell.hpp"

namespace nuvro {
namespace {

// The start hook of this program does nothing and cannot fail.
Status<std::string> run_start_hook(ShellManager&) { return Done{}; }

}  // namespace

int run_shell(std::shared_ptr<ShellManager> shell, RunLoop& loop, std::ostream& diagnostics) {
  auto fail = [&](const std::string& description) {
    diagnostics << "Failed to setup app: " << description << std::endl;
    loop.quit(setup_failure_exit_code);
  };
  return loop.run([&](const RunEvent& event) {
    switch (event.kind) {
      case RunEvent::Kind::ready:
        for (const WindowEntry& entry : shell->config().windows) {
          if (!entry.create) continue;
          if (auto created = loop.create_window(entry); !created) return fail(created.error().description());
        }
        if (auto hook = run_start_hook(*shell); !hook) return fail(ShellError::setup(hook.error()).description());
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
