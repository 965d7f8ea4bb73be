#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "platform/linux/devtools_pipe.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro::linux_platform {

class ChromiumWebView;

// What one DevTools command carries back into a page. A script travels as a JSON string, in
// which a quote or backslash takes two bytes (the bridge's scripts hold no raw control
// characters, which would take six); a response body travels base64-encoded. The rest of the
// command stays within 64 KiB.
inline constexpr std::size_t longest_page_script = (DevToolsPipe::longest_command - 64 * 1024) / 2;
inline constexpr std::size_t largest_scheme_response = (DevToolsPipe::longest_command - 64 * 1024) / 4 * 3;

// The shell's handle on a web view: usable from any thread, it never keeps the web view alive;
// its scripts run in the current top document.
std::shared_ptr<WebViewHandle> make_web_view_handle(boost::asio::io_context& io,
                                                    std::weak_ptr<ChromiumWebView> web_view, std::string label);

// A handle on one document of a web view (a script context of one of its sessions), for the
// answers to the calls that document made: they run there, and nowhere once it is gone.
std::shared_ptr<WebViewHandle> make_document_handle(boost::asio::io_context& io,
                                                    std::weak_ptr<ChromiumWebView> web_view, std::string label,
                                                    std::string session, std::string context_unique_id);

}  // namespace nuvro::linux_platform
