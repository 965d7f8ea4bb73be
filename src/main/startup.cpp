#include "main/startup.hpp"

#include <exception>
#include <filesystem>
#include <source_location>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "bridge/builtin_groups.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/script_templates.hpp"
#include "main/program_log.hpp"
#include "shell/run_shell.hpp"

namespace nuvro {
namespace {

// The source position as "src/main/startup.cpp:LINE", without the build machine's folders.
std::string position(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (const auto src = file.rfind("src/"); src != std::string_view::npos) file = file.substr(src);
  return std::string(file) + ":" + std::to_string(where.line());
}

std::string start_failure(std::string_view message,
                          const std::source_location where = std::source_location::current()) {
  return "thread 'main' stopped at " + position(where) + ":\nNuvro could not start: " + std::string(message);
}

std::string start_failure(const ShellError& error, const std::source_location where = std::source_location::current()) {
  return start_failure(std::string(kind_name(error.kind())) + ": " + error.description(), where);
}

}  // namespace

Result<ReadyShell> start_shell(BuiltConfiguration built, InvokeKey key, std::string invoke_script,
                               StartupPlatform& platform, const ExtraGroups& extra_groups) {
  // The shared state.
  auto shell = std::make_unique<ShellManager>(
      std::move(built), std::move(key), std::move(invoke_script),
      [&platform](std::span<std::uint8_t, 16> bytes) { platform.fill_random(bytes); }, platform.diagnostics());
  const auto& settings = shell->built.config.groupSettings;

  // A fixed runtime beside the executable is announced to the web view loader.
  if (const auto* fixed = std::get_if<FixedRuntimeInstall>(&shell->built.config.webviewInstallMode)) {
    if (auto folder = platform.executable_folder()) {
      const std::string value = utf8_of(path_of_utf8(*folder) / path_of_utf8(fixed->relative_folder));
      if (auto set = platform.set_environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value); !set)
        return Failure{
            start_failure("failed to set WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to " + value + ": " + set.error())};
    }
  }

  // The run loop.
  auto loop = platform.create_run_loop(shell->window_services());
  if (!loop) return Failure{start_failure(loop.error())};

  // The command groups.
  auto groups = builtin_command_groups(shell->page_events);
  groups.insert(groups.end(), extra_groups.begin(), extra_groups.end());
  for (auto& group : groups)
    if (auto added = shell->command_groups.add(std::move(group), settings); !added)
      return Failure{start_failure(added.error())};

  // 8, 9. The arguments change nothing; they are only kept. Channel data is kept by each web view.
  shell->arguments = platform.command_line();

  // The channel group.
  if (auto added = shell->command_groups.add(channel_command_group(), settings); !added)
    return Failure{start_failure(added.error())};

  // Every group once more.
  if (auto again = shell->command_groups.reinitialize_all(settings); !again)
    return Failure{start_failure(again.error())};

  return ReadyShell{std::move(shell), std::move(*loop)};
}

int run_program(StartupPlatform& platform, const ConfigBuilder& build_config, const ExtraGroups& extra_groups) {
  Diagnostics& diagnostics = platform.diagnostics();

  // 1, 2. The invoke key and the invoke script.
  InvokeKey key = make_invoke_key([&](std::span<std::uint8_t, 16> bytes) { platform.fill_random(bytes); });
  std::string invoke_script =
      render_invoke_script(script_templates::process_ipc_message_js, os_name, fetch_channel_data_command, key.text());

  // The configuration, on its own thread with a large stack. A fault there leaves no result.
  std::optional<BuiltConfiguration> built;
  const bool started = platform.run_on_thread(config_thread_name, config_thread_stack_bytes, [&] {
    std::string fault;
    try {
      if (auto result = build_config(platform.icon_source()))
        built.emplace(std::move(*result));
      else
        fault = result.error();
    } catch (const std::exception& exception) {
      fault = exception.what();
    } catch (...) {
      fault = "unknown fault";
    }
    if (!built) diagnostics.write_line(concat({"thread '", config_thread_name, "' faulted: ", fault}));
  });
  if (!started) {
    diagnostics.write_line(start_failure("unable to create thread with 8MiB stack"));
    return start_failure_exit_code;
  }
  if (!built) {
    diagnostics.write_line("Nuvro could not start: the generated configuration failed during its creation");
    return start_failure_exit_code;
  }
  open_program_log(platform, built->config.name, built->config.version, built->config.identifier);

  // An update that an earlier run could not apply is applied before the window appears.
  std::unique_ptr<ProgramUpdates> updates;
  if (auto app_data = platform.local_app_data())
    updates = platform.program_updates(UpdateContext{built->config.version, built->config.identifier,
                                                     path_of_utf8(*app_data) / path_of_utf8(built->config.identifier)});
  if (updates && updates->apply_before_start()) return 0;

  // 4 to 11.
  auto ready = start_shell(std::move(*built), std::move(key), std::move(invoke_script), platform, extra_groups);
  if (!ready) {
    diagnostics.write_line(ready.error());
    return start_failure_exit_code;
  }

  // Updates are looked for once the first navigation is under way.
  const int status = run_shell(ready->shell->built.config.windows, *ready->loop, diagnostics, [&] {
    if (updates) updates->start_checking();
  });
  if (updates) updates->finish(status == 0 && !ready->loop->ended_with_the_session());
  return status;
}

}  // namespace nuvro
