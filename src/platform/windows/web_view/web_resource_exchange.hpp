#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "content/scheme_exchange.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_api.hpp"

namespace nuvro::windows_platform {

// A runtime web resource request as the engine takes it: its address as the runtime wrote it, and
// its method, headers and body.
struct ServedRequest {
  std::string address;
  SchemeRequest request;
};

// Nothing when the request cannot be read.
std::optional<ServedRequest> served_request(webview2::ICoreWebView2WebResourceRequest* request);

// The runtime's response for a scheme response: status, reason phrase, headers and the body as a
// stream the runtime may read from any thread.
Result<ComPtr<webview2::ICoreWebView2WebResourceResponse>> runtime_response(
    webview2::ICoreWebView2Environment* environment, SchemeResponse response);

// The header block the runtime takes: "Name: value" lines joined by CR LF.
std::string header_block(const http::fields& headers);

}  // namespace nuvro::windows_platform
