#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "bridge/bridge_call.hpp"
#include "content/scheme_exchange.hpp"
#include "shell/result.hpp"

namespace nuvro {

class ShellManager;

inline constexpr std::string_view ipc_scheme_name = "ipc";

// Parses an "ipc" request (own form "ipc://localhost/<command>") into a call, in the fixed order
// of checks; the error is the text the page gets with status 500.
Result<BridgeCall> parse_ipc_request(const SchemeRequest& request);

// Whether `type` is a well-formed media type: type "/" subtype, then "; name=value" parameters.
bool is_media_type(std::string_view type);

// The "ipc" scheme handler of one web view: OPTIONS and POST only; a POST becomes a call for
// routing, whose answer becomes the response.
class IpcScheme {
 public:
  IpcScheme(std::shared_ptr<ShellManager> shell, std::ostream& diagnostics)
      : shell_(std::move(shell)), diagnostics_(diagnostics) {}
  void serve(std::string_view webview_label, const SchemeRequest& request, Responder responder) const;

 private:
  std::shared_ptr<ShellManager> shell_;
  std::ostream& diagnostics_;
};

}  // namespace nuvro
