#include "bridge/routing.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "bridge/command_group.hpp"
#include "bridge/command_group_registry.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/web_view_handle.hpp"
#include "content/local_content.hpp"
#include "content/served_address.hpp"

namespace nuvro {
namespace {

// The application's own commands: this program has none.
CallHandling app_command_handler(DispatchedCall&) { return CallHandling::not_handled; }

}  // namespace

ParsedCommand parse_command(std::string_view command) {
  ParsedCommand parsed;
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return parsed;
  parsed.group = true;
  const std::string_view rest = command.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  parsed.group_name = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    const std::string_view after = rest.substr(bar + 1);
    parsed.command_name = after.substr(0, after.find('|'));
  }
  return parsed;
}

bool Router::is_local(const WebAddress& page) const {
  // The local origin follows the page's own scheme: http://bexil.localhost or https://bexil.localhost.
  const std::string_view scheme = page.scheme();
  const bool local_scheme = scheme == "http" || scheme == "https";
  const std::string_view domain = page.host_is_domain() ? page.host() : std::string_view{};

  // The local origin, on any port.
  const auto custom_scheme = custom_scheme_of_host(domain);
  if (local_scheme && custom_scheme == local_scheme_name) return true;

  // Under the application's base address (without a web front end, the local origin, which
  // step 1 took already).
  if (const auto& base = rules_.base_address;
      base && scheme == base->scheme() && page.host() == base->host() && page.port() == base->port())
    return true;

  // The served form of a custom scheme.
  if (!local_scheme || !custom_scheme) return false;
  return std::find(rules_.custom_schemes.begin(), rules_.custom_schemes.end(), *custom_scheme) !=
         rules_.custom_schemes.end();
}

CallOrigin Router::classify(const WebAddress& url) const {
  if (is_local(url)) return LocalOrigin{};
  return RemoteOrigin{&url};
}

void Router::route(BridgeCall call, OneShot<CallAnswer> answer) const {
  // Local or remote page. A sandboxed document is remote, and no address pattern matches it.
  const CallOrigin origin = call.sandboxed ? CallOrigin{RemoteOrigin{}} : classify(call.url);
  const bool local = std::holds_alternative<LocalOrigin>(origin);

  // The invoke key. The line names the key received (quoted, escaped and cut short, so that
  // nothing a page sends can break the log), never the expected one; a document that keeps
  // sending wrong keys cannot flood the log either.
  if (!rules_.invoke_key.matches(call.invoke_key)) {
    const std::string source =
        concat({quoted_for_log(call.url.origin()), " in web view ", quoted_for_log(call.document->label())});
    const RepeatedLines::Turn turn = wrong_keys_.next(source, std::chrono::steady_clock::now());
    if (turn.write)
      rules_.diagnostics.write_line("nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was " +
                                    quoted_for_log(call.invoke_key));
    if (turn.holding_back_from_now)
      rules_.diagnostics.write_line("nuvro: more command calls with a wrong __BEXIL_INVOKE_KEY__ came from " +
                                    turn.source + "; they are dropped without a line each, and counted once a minute");
    if (turn.held_back > 0)
      rules_.diagnostics.write_line(concat({"nuvro: dropped ", std::to_string(turn.held_back),
                                            " more command calls with a wrong __BEXIL_INVOKE_KEY__ from ", turn.source}));
    return std::move(answer).respond(CallAnswer::dropped());
  }

  // The dispatched call and the grants.
  const ParsedCommand parsed = parse_command(call.cmd);
  const std::string_view window_label = call.document->window_label();
  const std::string_view webview_label = call.document->label();
  std::optional<std::vector<GrantEntry>> grants =
      check_grant(rules_.grants, call.cmd, window_label, webview_label, origin);

  // The decision; the channel data fetch needs no grant.
  const bool unchecked = local && !rules_.grants.app_manifest_present && !parsed.group;
  if (!unchecked && call.cmd != fetch_channel_data_command && !grants)
    return std::move(answer).respond(CallAnswer::error(fill_format("Command {} not allowed by ACL", call.cmd)));

  DispatchedCall dispatched{std::string(parsed.group ? parsed.command_name : std::string_view(call.cmd)),
                            std::move(call.body),
                            std::move(call.headers),
                            call.callback,
                            call.error,
                            std::move(answer),
                            std::move(grants),
                            std::move(call.document),
                            call.origin.empty() ? call.url.origin() : std::move(call.origin)};

  // Application command.
  if (!parsed.group) {
    if (app_command_handler(dispatched) == CallHandling::not_handled)
      dispatched.reject(fill_format("Command {} not found", call.cmd));
    return;
  }

  // Group command.
  const auto outcome = rules_.groups.with_group(parsed.group_name, [&](CommandGroup* group) {
    if (!group) return std::optional<CallHandling>();
    return std::optional<CallHandling>(group->handle_group_call(dispatched));
  });
  if (!outcome) return dispatched.reject(fill_format("plugin {} not found", parsed.group_name));
  if (*outcome == CallHandling::not_handled) dispatched.reject(fill_format("Command {} not found", parsed.command_name));
}

}  // namespace nuvro
