#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/channel_data.hpp"

namespace nuvro {

class WebViewHandle;

inline constexpr std::size_t direct_json_limit = 8192;  // shorter JSON texts go directly
inline constexpr std::size_t direct_raw_limit = 1024;   // shorter byte strings go directly
inline constexpr std::size_t long_json_limit = 10240;   // longer objects and arrays go through JSON.parse
inline constexpr std::size_t script_size_limit = 1073741822;
inline constexpr std::string_view channel_id_header = "Bexil-Channel-Id";

// "window.__BEXIL_INTERNALS__.runCallback(<id>, <argument>)" for a JSON text; a long object or
// array is handed to JSON.parse as a single-quoted string.
std::string callback_script(std::uint32_t id, std::string_view json_text);

// "[1,2,3]" for raw bytes.
std::string byte_array_json(const std::vector<std::uint8_t>& bytes);

// The error text of an answer that the web view cannot take back.
std::string answer_too_large(std::size_t size, std::size_t largest);

// Sends a body to the page-side callback `channel_id` of `document`: directly in a script when it
// is short, otherwise set aside for the document, under its origin, to fetch. An ordered channel's
// messages carry their index. Fails, sending nothing, when the body is larger than the web view can
// fetch or its pending channel data can hold.
Status<std::string> send_on_channel(WebViewHandle& document, std::string_view origin, std::uint32_t channel_id,
                                    ChannelBody body, std::optional<std::uint32_t> index = std::nullopt);

// A channel that the page made and passed as "__CHANNEL__:<id>": it belongs to the document that
// made the call. Messages carry indexes in sending order, and dropping the channel tells the page
// that it ended.
class OrderedChannel {
 public:
  OrderedChannel(std::shared_ptr<WebViewHandle> document, std::string origin, std::uint32_t id)
      : document_(std::move(document)), origin_(std::move(origin)), id_(id) {}
  ~OrderedChannel();
  OrderedChannel(const OrderedChannel&) = delete;
  OrderedChannel& operator=(const OrderedChannel&) = delete;

  Status<std::string> send(ChannelBody body);
  std::uint32_t id() const { return id_; }

 private:
  std::shared_ptr<WebViewHandle> document_;
  std::string origin_;
  std::uint32_t id_;
  std::atomic<std::uint32_t> next_index_{0};
};

// Reads a channel argument "__CHANNEL__:<decimal id>".
Result<std::uint32_t> parse_channel_argument(std::string_view text);

}  // namespace nuvro
