#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/bridge_call.hpp"

namespace nuvro {

class Router;
class WebViewHandle;

// A page-to-host message read as a call (without where it comes from), and whether the page asked
// for answers without channels (the custom scheme failed in that document).
struct ChannelMessage {
  BridgeCall call;
  bool custom_protocol_blocked = false;
};

// Reads the message text; the error describes what is wrong ("missing field `cmd` at line 1
// column 2"), as the page's console gets it after "JSON error: ".
Result<ChannelMessage> parse_channel_message(std::string_view text);

// A text message a page posted to the host: the text, and the address of the document that sent
// it with that document's origin where the web view knows it ("null" for a sandboxed frame, its
// creator's for an about:blank frame); without one, the origin of the address counts.
struct PageMessage {
  std::string text;
  std::string document_url;
  std::optional<std::string> origin;
};

// Handles one text message that `document` posted: routes the call and delivers the answer as
// scripts run in that document. A message whose document address does not parse is ignored.
void handle_page_message(const Router& router, std::shared_ptr<WebViewHandle> document, const PageMessage& message);

}  // namespace nuvro
