#include "shell/run_shell.hpp"
#include "config/shell_config.hpp"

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
  std::vector<const WindowEntry*> to_create;
  for (const WindowEntry& entry : shell->config().windows)
    if (entry.create) to_create.push_back(&entry);

  // Creates the windows one after the other, in list order, then runs the start hook.
  std::function<void(std::size_t)> create_from = [&](std::size_t index) {
    if (index == to_create.size()) {
      if (auto hook = run_start_hook(*shell); !hook) fail(ShellError::setup(hook.error()).description());
      return;
    }
    loop.create_window(*to_create[index], [&, index](const Status<ShellError>& created) {
      if (!created) return fail(created.error().description());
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
