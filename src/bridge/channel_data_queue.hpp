#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "main/invoke_key.hpp"

namespace nuvro {

// An answer body set aside for a page to fetch: JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelBody = std::variant<JsonText, std::vector<std::uint8_t>>;

// Channel data waiting to be fetched, per web view label and per origin of the document it was
// set aside for, under data ids drawn at random: a document can take only what was set aside for
// its own origin, and cannot guess the ids of what is pending.
class ChannelDataQueue {
 public:
  explicit ChannelDataQueue(RandomSource random) : random_(std::move(random)) {}

  // Stores the body under a fresh data id (one that is not pending) and returns the id.
  std::uint32_t put(std::string_view webview_label, std::string_view origin, ChannelBody body);
  // Removes and returns the body stored under the id for that web view and origin, if any.
  std::optional<ChannelBody> take(std::string_view webview_label, std::string_view origin, std::uint32_t data_id);

 private:
  std::uint32_t random_id();

  RandomSource random_;
  std::mutex mutex_;
  // (web view label, origin) -> data id -> body
  std::map<std::pair<std::string, std::string>, std::map<std::uint32_t, ChannelBody>> stores_;
};

}  // namespace nuvro
