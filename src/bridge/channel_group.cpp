#include "bridge/channel_group.hpp"

#include "bridge/channel_data_queue.hpp"
#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "shell/shell_manager.hpp"
#include "shell/typed_state_registry.hpp"

namespace nuvro {

std::string_view ChannelGroup::name() const { return channel_group_name; }

CallHandling ChannelGroup::handle_group_call(DispatchedCall& call) {
  if (call.command != "fetch") return CallHandling::not_handled;
  const auto header = call.headers.find(channel_id_header);
  const auto data_id = header == call.headers.end() ? std::nullopt : parse_u32_text(header->value());
  if (!data_id) {
    std::move(call.resolver).reject("missing channel id header");
    return CallHandling::handled;
  }
  auto queue = call.shell->state().get<ChannelDataQueue>();
  // Only what was set aside for a document of the caller's own origin.
  auto body = queue ? queue->take(call.web_view.webview_label, call.origin, *data_id) : std::nullopt;
  if (!body) {
    std::move(call.resolver).reject("data not found");
    return CallHandling::handled;
  }
  if (auto* json = std::get_if<JsonText>(&*body))
    std::move(call.resolver).resolve_json(std::move(json->text));
  else
    std::move(call.resolver).resolve_raw(std::get<std::vector<std::uint8_t>>(std::move(*body)));
  return CallHandling::handled;
}

}  // namespace nuvro
