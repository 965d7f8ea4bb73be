#include "bridge/routing.hpp"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "bridge/command_group.hpp"
#include "bridge/page_scripts.hpp"
#include "config/shell_config.hpp"
#include "content/local_content.hpp"
#include "content/request_url.hpp"
#include "shell/command_group_registry.hpp"
#include "shell/log_text.hpp"
#include "shell/shell_manager.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro {
namespace {

// The host as a domain name; nothing for addresses without a host or with an IP address.
std::optional<std::string> domain_of(const boost::urls::url_view& url) {
  if (url.host_type() != boost::urls::host_type::name) return std::nullopt;
  return std::string(url.encoded_host());
}

std::string effective_port(const boost::urls::url_view& url) {
  if (url.has_port() && !url.port().empty()) return std::string(url.port());
  if (url.scheme() == "http" || url.scheme() == "ws") return "80";
  if (url.scheme() == "https" || url.scheme() == "wss") return "443";
  return {};
}

bool is_local(const ShellManager& shell, std::string_view url_text) {
  auto parsed = boost::urls::parse_uri(url_text);
  if (!parsed) return false;
  const boost::urls::url_view page = *parsed;
  const bool https = page.scheme() == "https";
  const std::string local_origin_text =
      std::string(https ? "https" : "http") + "://" + std::string(local_scheme_name) + ".localhost";
  const boost::urls::url_view local_origin = *boost::urls::parse_uri(local_origin_text);

  // 1. The local origin, on any port.
  if (page.scheme() == local_origin.scheme() && domain_of(page) == domain_of(local_origin)) return true;

  // 2. Under the application's base address.
  boost::urls::url base = local_origin;
  if (const auto* web = std::get_if<WebFrontEnd>(&shell.config().frontEnd)) base = web->address;
  if (page.scheme() == base.scheme() && page.encoded_host() == base.encoded_host() &&
      effective_port(page) == effective_port(base))
    return true;

  // 3. The served form of a registered custom scheme.
  const auto domain = domain_of(page);
  constexpr std::string_view suffix = ".localhost";
  if (page.scheme() != local_origin.scheme() || !domain || domain->size() < 10 || !domain->ends_with(suffix))
    return false;
  return shell.custom_schemes().contains(std::string_view(*domain).substr(0, domain->size() - suffix.size()));
}

std::string fill(std::string_view format, std::string_view argument) {
  std::string text(format);
  text.replace(text.find("{}"), 2, argument);
  return text;
}

// The application's own commands: this program has none.
CallHandling app_command_handler(DispatchedCall&) { return CallHandling::not_handled; }

}  // namespace

void Resolver::reject(std::string_view message) && {
  std::move(responder_).respond(CallAnswer::failure_json(boost::json::serialize(boost::json::string(message))));
}

CallOrigin classify_page(const ShellManager& shell, std::string_view url) {
  if (is_local(shell, url)) return LocalOrigin{};
  return RemoteOrigin{std::string(url)};
}

ParsedCommand parse_command(std::string_view command) {
  ParsedCommand parsed;
  constexpr std::string_view prefix = "plugin:";
  if (command.size() < 7 || !command.starts_with(prefix)) return parsed;
  parsed.group = true;
  const std::string_view rest = command.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  parsed.group_name = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    const std::string_view after = rest.substr(bar + 1);
    parsed.command_name = std::string(after.substr(0, after.find('|')));
  }
  return parsed;
}

void route_call(const std::shared_ptr<ShellManager>& shell, const CallingWebView& web_view, BridgeCall call,
                CallResponder responder, std::ostream& diagnostics) {
  // 1. Local or remote page.
  const CallOrigin origin = classify_page(*shell, call.url);
  const bool local = std::holds_alternative<LocalOrigin>(origin);

  // 2. The invoke key. The line names the key received (quoted, escaped and cut short, so that
  // nothing a page sends can break or flood the log), never the expected one.
  if (!shell->invoke_key().matches(call.invoke_key)) {
    diagnostics << "nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was " << quoted_for_log(call.invoke_key)
                << std::endl;
    return;
  }

  // 3, 4. The dispatched call and the grants.
  const std::string command_text = call.cmd;
  std::optional<std::vector<GrantEntry>> grants;
  bool app_manifest = false;
  shell->with_grants([&](const GrantSet& set) {
    grants = check_grant(set, command_text, web_view.window_label, web_view.webview_label, origin);
    app_manifest = set.app_manifest_present;
  });
  DispatchedCall dispatched{web_view,
                            call.cmd,
                            std::move(call.body),
                            std::move(call.headers),
                            call.callback,
                            call.error,
                            shell,
                            Resolver(std::move(responder)),
                            grants,
                            std::move(call.document),
                            origin_of(call.url)};

  // 5, 6. The command text and the decision; the channel data fetch needs no grant.
  const ParsedCommand parsed = parse_command(command_text);
  const bool unchecked = local && !app_manifest && !parsed.group;
  if (!unchecked && command_text != fetch_channel_data_command && !grants)
    return std::move(dispatched.resolver).reject(fill("Command {} not allowed by ACL", command_text));

  // 7. Application command.
  if (!parsed.group) {
    if (app_command_handler(dispatched) == CallHandling::not_handled)
      std::move(dispatched.resolver).reject(fill("Command {} not found", command_text));
    return;
  }

  // 8. Group command.
  dispatched.command = parsed.command_name;
  const auto outcome = shell->command_groups().with_group(parsed.group_name, [&](CommandGroup* group) {
    if (!group) return std::optional<CallHandling>();
    return std::optional<CallHandling>(group->handle_group_call(dispatched));
  });
  if (!outcome) return std::move(dispatched.resolver).reject(fill("plugin {} not found", parsed.group_name));
  if (*outcome == CallHandling::not_handled)
    std::move(dispatched.resolver).reject(fill("Command {} not found", parsed.command_name));
}

}  // namespace nuvro
