#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "bridge/bridge_call.hpp"
#include "shell/result.hpp"

namespace nuvro {

class ShellManager;
class WebViewHandle;

// A page-to-host message read as a call: the call, and whether the page asked for answers
// without channels (the custom scheme failed in that document).
struct ChannelMessage {
  BridgeCall call;
  bool custom_protocol_blocked = false;
};

// Reads the message text; the error describes what is wrong ("missing field `cmd` at line 1
// column 2"), as the page's console gets it after "JSON error: ".
Result<ChannelMessage> parse_channel_message(std::string_view text, std::string_view document_url);

// A text message a page posted to the host: the text; the address of the document that sent it;
// whether that document's origin is opaque (a sandboxed frame, judged as the origin "null" and
// not by its address); and the document itself, where the answer runs (nothing: the web view's
// current document).
struct PageMessage {
  std::string text;
  std::string document_url;
  bool opaque_origin = false;
  std::shared_ptr<WebViewHandle> document;
};

// Handles one text message of the web view `webview_label`: routes the call and delivers the
// answer as scripts run in the document that sent it.
void handle_page_message(const std::shared_ptr<ShellManager>& shell, std::string_view webview_label,
                         const PageMessage& message, std::ostream& diagnostics);

}  // namespace nuvro
