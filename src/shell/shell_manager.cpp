/*
 * Fills the shared record of a run and lends parts of it to the run loop, the page events and
 * default icon by reference, so the record has to outlive whoever holds them.
 */
#include "shell/shell_manager.hpp"

namespace nuvro {
namespace {

std::optional<WebAddress> base_address_of(const FrontEnd& front_end) {
  if (const auto* web = std::get_if<WebFrontEnd>(&front_end)) return web->address;
  return std::nullopt;
}

}  // namespace

// The router's rules read the members, since the parameters are moved from by then. This relies on
// router being declared last: members are initialised in declaration order.
ShellManager::ShellManager(BuiltConfiguration built_configuration, InvokeKey key, std::string script,
                           RandomSource random_source, Diagnostics& diagnostic_lines)
    : built(std::move(built_configuration)),
      invoke_key(std::move(key)),
      invoke_script(std::move(script)),
      random(std::move(random_source)),
      diagnostics(diagnostic_lines),
      router(RoutingRules{invoke_key, built.grants, base_address_of(built.config.frontEnd), WebViewEngine::scheme_names(),
                          command_groups, diagnostics}) {}

WindowServices ShellManager::window_services() {
  return {WebViewServices{built.config, *built.assets, router, invoke_script, command_groups, web_view_contexts, random,
                          diagnostics},
          page_events, built.default_window_icon};
}

}  // namespace nuvro
