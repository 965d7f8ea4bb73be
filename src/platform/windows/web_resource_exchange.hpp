#pragma once

#include <optional>
#include <span>
#include <string>

#include "content/scheme_exchange.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_api.hpp"
#include "shell/web_view_settings.hpp"

namespace nuvro::windows_platform {

// A runtime web resource request under one of the served schemes, as the shell's scheme request:
// the scheme's name, and the request with its own-form address, method, headers and body.
struct ServedRequest {
  std::string scheme;
  SchemeRequest request;
};

// Nothing when the request is not under one of `scheme_names` (or cannot be read).
std::optional<ServedRequest> served_request(webview2::ICoreWebView2WebResourceRequest* request,
                                            std::span<const std::string> scheme_names, bool https_scheme);

// The runtime's response for a scheme response: status, reason phrase, headers and the body as a
// stream.
Result<ComPtr<webview2::ICoreWebView2WebResourceResponse>> runtime_response(
    webview2::ICoreWebView2Environment* environment, const SchemeResponse& response);

// The header block the runtime takes: "Name: value" lines joined by CR LF.
std::string header_block(const http::fields& headers);

}  // namespace nuvro::windows_platform
