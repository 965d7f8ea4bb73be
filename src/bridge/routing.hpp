#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_call.hpp"
#include "config/grant_set.hpp"

namespace nuvro {

class ShellManager;
class WebViewHandle;

// The web view a call comes from.
struct CallingWebView {
  std::string window_label;
  std::string webview_label;
};

// Answers a dispatched call exactly once, as a success or as a failure.
class Resolver {
 public:
  explicit Resolver(CallResponder responder) : responder_(std::move(responder)) {}
  void resolve_json(std::string json_text) && {
    std::move(responder_).respond(CallAnswer::success(std::move(json_text)));
  }
  void resolve_raw(std::vector<std::uint8_t> bytes) && {
    std::move(responder_).respond(CallAnswer::success(std::move(bytes)));
  }
  // The failure value is the text as a JSON string.
  void reject(std::string_view message) &&;

 private:
  CallResponder responder_;
};

// What a command handler receives.
struct DispatchedCall {
  CallingWebView web_view;
  std::string command;  // the command name (for group commands, the part after "|")
  CallBody body;
  boost::beast::http::fields headers;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::shared_ptr<ShellManager> shell;
  Resolver resolver;
  std::optional<std::vector<GrantEntry>> grants;  // absent when routing let the call through ungranted
  // The document that made the call: scripts for it (channel messages, listener registrations)
  // run there and nowhere else; and its origin ("https://app.nuvro.com", or "null"), which
  // channel data set aside for it is kept under.
  std::shared_ptr<WebViewHandle> document;
  std::string origin;
};

enum class CallHandling { handled, not_handled };

// Whether the page at `url` is local (the local origin, the application's base address, or the
// served form of a registered custom scheme) or remote.
CallOrigin classify_page(const ShellManager& shell, std::string_view url);

struct ParsedCommand {
  bool group = false;
  std::string group_name;
  std::string command_name;
};
ParsedCommand parse_command(std::string_view command);

// Routes one call: checks the invoke key (a wrong one drops the call and writes one line to
// `diagnostics`), resolves the grants, and answers through the responder, at most once.
void route_call(const std::shared_ptr<ShellManager>& shell, const CallingWebView& web_view, BridgeCall call,
                CallResponder responder, std::ostream& diagnostics);

}  // namespace nuvro
