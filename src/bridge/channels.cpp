/*
 * Builds the scripts that carry answers and channel messages to callbacks in a page.
 * send_on_channel runs a short body directly as script text; a longer one is set aside with the
 * document, and the script it runs tells the page to fetch it by data id. OrderedChannel adds a
 * running index to each message and an end message when it is destroyed.
 */
#include "bridge/channels.hpp"

#include "base/text.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/script_templates.hpp"
#include "bridge/web_view_handle.hpp"

namespace nuvro {
namespace {

// "window.__BEXIL_INTERNALS__.runCallback(<id>, <argument>)", the argument as it is.
std::string direct_script(std::uint32_t id, std::string_view argument) {
  return fill_script(script_templates::callback_js,
                     {{"__RAW_callback_id__", std::to_string(id)}, {"__RAW_argument__", argument}});
}

}  // namespace

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  const bool structured = !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  // Only objects and arrays take this way; a long string or number goes in directly.
  if (structured && json_text.size() > long_json_limit) {
    std::string parsed = json_parse_expression(json_text);
    // Quoting can lengthen the text, so the size is checked on the finished expression; at the
    // limit or above, the plain JSON text is used instead.
    if (parsed.size() < script_size_limit) return direct_script(id, parsed);
  }
  return direct_script(id, json_text);
}

std::string byte_array_json(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  // A byte takes at most three digits and a comma, and the brackets take two more, so the string
  // need not grow.
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string answer_too_large(std::size_t size, std::size_t largest) {
  return "answer of " + std::to_string(size) + " bytes is too large for the web view (at most " +
         std::to_string(largest) + " bytes)";
}

Status<std::string> send_on_channel(WebViewHandle& document, std::string_view origin, std::uint32_t channel_id,
                                    ChannelBody body, std::optional<std::uint32_t> index) {
  // Wraps the message as a JavaScript object expression, not strict JSON: {"a":1} at index 3
  // becomes { message: {"a":1}, index: 3 }. Without an index the message stays bare.
  const auto indexed = [&](const std::string& message) {
    return index ? concat({"{ message: ", message, ", index: ", std::to_string(*index), " }"}) : message;
  };
  // The limit itself is excluded: 8191 bytes go directly, while 8192 are set aside.
  if (const auto* json = std::get_if<JsonText>(&body); json && json->text.size() < direct_json_limit) {
    document.run_script(direct_script(channel_id, indexed(json->text)));
    return Done{};
  }
  if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&body); raw && raw->size() < direct_raw_limit) {
    document.run_script(direct_script(channel_id, indexed("new Uint8Array(" + byte_array_json(*raw) + ").buffer")));
    return Done{};
  }

  // Taken before the body is moved away below. The check against largest_response comes first, so
  // that a body the page could not fetch is never set aside.
  const std::size_t size = size_of(body);
  if (size > document.largest_response()) return Failure{answer_too_large(size, document.largest_response())};
  auto data_id = document.set_aside(origin, std::move(body));
  if (!data_id) return Failure{data_id.error()};
  // `response` is a JavaScript name here, not text: it is resolved inside the fetch script.
  const std::string delivered = index ? "{ message: response, index: " + std::to_string(*index) + " }" : "response";
  document.run_script(fill_script(script_templates::channel_fetch_js,
                                  {{"__RAW_fetch_command__", fetch_channel_data_command},
                                   {"__RAW_channel_id_header__", channel_id_header},
                                   {"__RAW_data_id__", std::to_string(*data_id)},
                                   {"__RAW_channel_id__", std::to_string(channel_id)},
                                   {"__RAW_delivered__", delivered}}));
  return Done{};
}

Status<std::string> OrderedChannel::send(ChannelBody body) {
  // fetch_add returns the value before the increment, so the first message has index 0, and sends
  // from several threads get different indexes.
  return send_on_channel(*document_, origin_, id_, std::move(body), next_index_.fetch_add(1));
}

OrderedChannel::~OrderedChannel() {
  // The end message carries the next unused index: after messages 0, 1 and 2 it says 3, which
  // tells the page how many indexes were given out.
  document_->run_script(direct_script(id_, "{ end: true, index: " + std::to_string(next_index_.load()) + " }"));
}

Result<std::uint32_t> parse_channel_argument(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  // Also guarantees that the text is at least as long as the prefix, so substr below cannot throw.
  // "__CHANNEL__:7" gives 7.
  if (!text.starts_with(prefix)) return Failure{std::string("invalid channel string")};
  auto id = parse_decimal_u32(text.substr(prefix.size()));
  if (!id) return Failure{std::string("invalid channel ID")};
  return *id;
}

}  // namespace nuvro
