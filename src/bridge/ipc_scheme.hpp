#pragma once

#include <memory>
#include <string_view>

#include "base/one_shot.hpp"
#include "base/result.hpp"
#include "bridge/bridge_call.hpp"
#include "content/scheme_exchange.hpp"

namespace nuvro {

class Router;
class WebViewHandle;

inline constexpr std::string_view ipc_scheme_name = "ipc";

// Parses an "ipc" request into a call (without its document), in the fixed order of checks; the
// error is the text the page gets with status 500.
Result<BridgeCall> parse_ipc_request(SchemeRequest request);

// Whether `type` is a well-formed media type: type "/" subtype, then "; name=value" parameters.
bool is_media_type(std::string_view type);

// The "ipc" scheme: OPTIONS and POST only, at the host "localhost" only; a POST becomes a call for
// routing, whose answer becomes the response. Every answer carries the access-control headers.
class IpcScheme {
 public:
  explicit IpcScheme(const Router& router) : router_(router) {}
  // `document` is the document that made the request, in the web view the scheme serves.
  void serve(std::shared_ptr<WebViewHandle> document, SchemeRequest request, OneShot<SchemeResponse> respond) const;

 private:
  const Router& router_;
};

}  // namespace nuvro
