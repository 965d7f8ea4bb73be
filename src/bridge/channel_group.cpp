/*
 * Answers the "fetch" command: it reads a data id from the call's header, takes the body set aside
 * under that id for the caller's origin, and resolves the call with it as JSON or raw bytes.
 */
#include "bridge/channel_group.hpp"

#include "base/text.hpp"
#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/web_view_handle.hpp"

namespace nuvro {

std::string_view ChannelGroup::name() const { return channel_group_name; }

CallHandling ChannelGroup::handle_group_call(DispatchedCall& call) {
  // Returns before touching the answer, as not_handled requires.
  if (call.command != "fetch") return CallHandling::not_handled;
  const auto header = call.headers.find(channel_id_header);
  const auto data_id = header == call.headers.end() ? std::nullopt : parse_decimal_u32(header->value());
  // An absent header and a value that is not a decimal id both end here.
  if (!data_id) {
    call.reject("missing channel id header");
    return CallHandling::handled;
  }
  // Only what was set aside for a document of the caller's own origin.
  auto body = call.document->take_set_aside(call.origin, *data_id);
  if (!body) {
    call.reject("data not found");
    return CallHandling::handled;
  }
  if (auto* json = std::get_if<JsonText>(&*body))
    call.resolve_json(std::move(json->text));
  else
    call.resolve_raw(std::get<std::vector<std::uint8_t>>(std::move(*body)));
  return CallHandling::handled;
}

}  // namespace nuvro
