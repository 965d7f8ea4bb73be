#include "bridge/channel_data_queue.hpp"

namespace nuvro {

std::uint32_t ChannelDataQueue::put(std::string_view webview_label, ChannelBody body) {
  std::lock_guard lock(mutex_);
  auto store = stores_.find(webview_label);
  if (store == stores_.end()) store = stores_.emplace(std::string(webview_label), Store{}).first;
  std::uint32_t id = store->second.next_id;
  while (store->second.pending.contains(id)) ++id;  // wraps; 2^32 pending entries cannot fit in memory
  store->second.next_id = id + 1;
  store->second.pending.emplace(id, std::move(body));
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::string_view webview_label, std::uint32_t data_id) {
  std::lock_guard lock(mutex_);
  const auto store = stores_.find(webview_label);
  if (store == stores_.end()) return std::nullopt;
  const auto entry = store->second.pending.find(data_id);
  if (entry == store->second.pending.end()) return std::nullopt;
  ChannelBody body = std::move(entry->second);
  store->second.pending.erase(entry);
  return body;
}

}  // namespace nuvro
