/*
 * Holds answer bodies for pages to fetch, in one map per pair of web view label and origin. put
 * and take both lock the mutex for their whole run, and a body leaves the queue the first time it
 * is taken.
 */
#include "bridge/channel_data_queue.hpp"

#include <array>

namespace nuvro {

// Uses the first four of the sixteen drawn bytes, lowest first. The caller must already hold the
// mutex.
std::uint32_t ChannelDataQueue::random_id() {
  std::array<std::uint8_t, 16> bytes{};
  random_(bytes);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t ChannelDataQueue::put(std::string_view webview_label, std::string_view origin, ChannelBody body) {
  std::lock_guard lock(mutex_);
  // Creates the inner map when this pair has nothing pending; take removes it again once it is
  // empty.
  auto& pending = stores_[{std::string(webview_label), std::string(origin)}];
  std::uint32_t id = random_id();
  while (pending.contains(id)) id = random_id();  // 2^32 pending entries cannot fit in memory
  pending.emplace(id, std::move(body));
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::string_view webview_label, std::string_view origin,
                                                  std::uint32_t data_id) {
  std::lock_guard lock(mutex_);
  // Uses find, not operator[], so that asking for an unknown pair adds no empty map.
  const auto store = stores_.find(std::pair{std::string(webview_label), std::string(origin)});
  if (store == stores_.end()) return std::nullopt;
  const auto entry = store->second.find(data_id);
  if (entry == store->second.end()) return std::nullopt;
  ChannelBody body = std::move(entry->second);
  store->second.erase(entry);
  if (store->second.empty()) stores_.erase(store);
  return body;
}

}  // namespace nuvro
