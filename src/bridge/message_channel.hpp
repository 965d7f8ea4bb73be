#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "bridge/bridge_call.hpp"
#include "shell/result.hpp"

namespace nuvro {

class ShellManager;

// A page-to-host message read as a call: the call, and whether the page asked for answers
// without channels (the custom scheme failed in that document).
struct ChannelMessage {
  BridgeCall call;
  bool custom_protocol_blocked = false;
};

// Reads the message text; the error describes what is wrong ("missing field `cmd` at line 1
// column 2"), as the page's console gets it after "JSON error: ".
Result<ChannelMessage> parse_channel_message(std::string_view text, std::string_view document_url);

// Handles one text message from the document at `document_url` of the web view `webview_label`:
// routes the call and delivers the answer as scripts run in the page.
void handle_page_message(const std::shared_ptr<ShellManager>& shell, std::string_view webview_label,
                         std::string_view text, std::string_view document_url, std::ostream& diagnostics);

}  // namespace nuvro
