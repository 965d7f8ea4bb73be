#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvro {

// An answer body set aside for a page to fetch: JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelBody = std::variant<JsonText, std::vector<std::uint8_t>>;

// Channel data waiting to be fetched, per web view label, under numbered data ids.
class ChannelDataQueue {
 public:
  // Stores the body under the web view's next free data id (wrapping at 2^32) and returns it.
  std::uint32_t put(std::string_view webview_label, ChannelBody body);
  // Removes and returns the body stored under the id, if any.
  std::optional<ChannelBody> take(std::string_view webview_label, std::uint32_t data_id);

 private:
  struct Store {
    std::map<std::uint32_t, ChannelBody> pending;
    std::uint32_t next_id = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Store, std::less<>> stores_;
};

}  // namespace nuvro
