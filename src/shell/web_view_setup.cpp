/*
 * Assembles what a platform layer needs to create one web view. The settings come first, because
 * the context, browser arguments, origin and first address are derived from them. The scheme
 * handlers follow, then the scripts, and last the first address, which needs the names of the
 * schemes. The handlers share ownership of the objects they call, so those live as long as the
 * handlers do.
 */
#include "shell/web_view_setup.hpp"

#include <memory>

#include <boost/url/parse.hpp>

#include "bridge/ipc_scheme.hpp"
#include "bridge/message_channel.hpp"
#include "config/shell_config.hpp"
#include "content/local_content.hpp"
#include "shell/command_group_registry.hpp"
#include "shell/text.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro {

Result<WebViewSetup> web_view_setup_for(const std::shared_ptr<ShellManager>& shell_pointer, const WindowEntry& entry,
                                        const WebViewEnvironment& environment, std::ostream& diagnostics) {
  ShellManager& shell = *shell_pointer;
  WebViewSetup setup;
  setup.settings = web_view_settings_for(entry, environment.local_app_data, shell.config().identifier);
  // The override must be in place before the context is added below, which takes the data folder
  // from the settings. An empty override counts as none.
  if (environment.user_data_folder && !environment.user_data_folder->empty())
    setup.settings.data_folder = *environment.user_data_folder;
  setup.context =
      shell.web_view_contexts().add(setup.settings.data_folder, entry.label, environment.automation_variable);
  auto arguments = browser_arguments_for(setup.settings);
  if (!arguments) return Failure{arguments.error()};
  setup.browser_arguments = std::move(*arguments);

  const bool https = setup.settings.https_scheme;
  const WindowUrl& start = setup.settings.start_address;
  // A start that is not external is a path in the local scheme: "index.html" becomes
  // local_scheme_name followed by "://localhost/index.html".
  const std::string own_start =
      start.kind == WindowUrl::Kind::external ? start.text : concat({local_scheme_name, "://localhost/", start.text});
  auto parsed_start = boost::urls::parse_uri(own_start);
  // The parsed result is a view into own_start, which therefore has to outlive it. A start address
  // that does not parse gets the local scheme's own origin.
  setup.window_origin = parsed_start ? window_origin_for(*parsed_start, https)
                                     : concat({served_scheme(https), "://", local_scheme_name, ".localhost"});

  auto local_content = std::make_shared<LocalContentScheme>(shell.assets(), setup.window_origin);
  setup.schemes.emplace_back(
      std::string(local_scheme_name),
      [local_content](std::string_view label, const SchemeRequest& request, Responder responder) {
        local_content->serve(label, request, std::move(responder));
      });

  auto ipc = std::make_shared<IpcScheme>(shell_pointer, diagnostics);
  setup.schemes.emplace_back(std::string(ipc_scheme_name),
                             [ipc](std::string_view label, const SchemeRequest& request, Responder responder) {
                               ipc->serve(label, request, std::move(responder));
                             });
  for (const auto& [name, handler] : setup.schemes) shell.custom_schemes().add(name);

  // Held weakly, so a stored message handler does not keep the shell alive; a message that comes
  // after the shell is gone is dropped. The diagnostics stream is captured by reference and must
  // outlive the handler.
  std::weak_ptr<ShellManager> weak_shell = shell_pointer;
  setup.on_page_message = [weak_shell, &diagnostics](std::string_view label, const PageMessage& message) {
    if (auto shell = weak_shell.lock()) handle_page_message(shell, label, message, diagnostics);
  };

  // The window's label: a web view fills its window, so both carry the entry's label.
  setup.scripts.push_back({ipc_channel_script(), true});
  const BridgeScripts bridge =
      bridge_scripts_for(entry.label, entry.label, https, shell.config().security.freezePrototype,
                         shell.invoke_script(), shell.command_groups().init_scripts(), {});
  // Appended after the window.ipc script, since the order of this list is the order of
  // registration.
  setup.scripts.insert(setup.scripts.end(), bridge.begin(), bridge.end());

  // Taken from the schemes registered above, so the address is rewritten against the same list
  // that is served.
  std::vector<std::string> names;
  names.reserve(setup.schemes.size());
  for (const auto& [name, handler] : setup.schemes) names.push_back(name);
  if (own_start != "about:blank") setup.first_address = served_form_address(own_start, names, https);
  return setup;
}

}  // namespace nuvro
