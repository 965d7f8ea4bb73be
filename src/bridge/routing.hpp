#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/invoke_key.hpp"
#include "base/one_shot.hpp"
#include "base/repeated_lines.hpp"
#include "base/web_address.hpp"
#include "bridge/bridge_call.hpp"
#include "config/grant_set.hpp"

namespace nuvro {

class CommandGroupRegistry;

// What routing consults, fixed for the run.
struct RoutingRules {
  const InvokeKey& invoke_key;
  const GrantSet& grants;
  // The configured web front end's address; without one the local origin serves as the base.
  std::optional<WebAddress> base_address;
  // The custom schemes every web view serves, under "<name>.localhost".
  std::vector<std::string> custom_schemes;
  const CommandGroupRegistry& groups;
  Diagnostics& diagnostics;
};

struct ParsedCommand {
  bool group = false;
  std::string_view group_name;
  std::string_view command_name;
};
ParsedCommand parse_command(std::string_view command);

// Decides every call a page makes: checks its invoke key, classifies the page, resolves the
// grants and dispatches to the application's commands or a command group.
class Router {
 public:
  explicit Router(RoutingRules rules) : rules_(std::move(rules)) {}

  // Routes one call and answers it at most once: a wrong invoke key drops it unanswered and
  // writes one line to the diagnostics (a document that keeps doing so gets its first lines
  // written, then a count once a minute).
  void route(BridgeCall call, OneShot<CallAnswer> answer) const;

  // Whether the page at `url` is local (the local origin, the application's base address, or the
  // served form of a custom scheme) or remote.
  CallOrigin classify(const WebAddress& url) const;

 private:
  bool is_local(const WebAddress& page) const;

  RoutingRules rules_;
  mutable RepeatedLines wrong_keys_;
};

}  // namespace nuvro
