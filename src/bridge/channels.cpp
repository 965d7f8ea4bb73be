#include "bridge/channels.hpp"

#include <type_traits>

#include "bridge/page_scripts.hpp"
#include "shell/shell_manager.hpp"
#include "shell/typed_state_registry.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro {

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  std::string argument(json_text);
  const bool structured = !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  if (structured && json_text.size() > long_json_limit) {
    std::string parsed = json_parse_expression(json_text);
    if (parsed.size() < script_size_limit) argument = std::move(parsed);
  }
  return "window.__BEXIL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument + ")";
}

std::string byte_array_json(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

namespace {

std::string direct_script(std::uint32_t id, std::string_view message) {
  return "window.__BEXIL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + std::string(message) + ")";
}

}  // namespace

std::string answer_too_large(std::size_t size, std::size_t largest) {
  return "answer of " + std::to_string(size) + " bytes is too large for the web view (at most " +
         std::to_string(largest) + " bytes)";
}

Status<std::string> send_on_channel(ShellManager& shell, WebViewHandle& document, std::string_view origin,
                                    std::uint32_t channel_id, ChannelBody body, std::optional<std::uint32_t> index) {
  const auto indexed = [&](const std::string& message) {
    return index ? "{ message: " + message + ", index: " + std::to_string(*index) + " }" : message;
  };
  if (const auto* json = std::get_if<JsonText>(&body); json && json->text.size() < direct_json_limit) {
    document.run_script(direct_script(channel_id, indexed(json->text)));
    return Done{};
  }
  if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&body); raw && raw->size() < direct_raw_limit) {
    document.run_script(direct_script(channel_id, indexed("new Uint8Array(" + byte_array_json(*raw) + ").buffer")));
    return Done{};
  }

  const std::size_t size = std::visit(
      [](const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JsonText>)
          return value.text.size();
        else
          return value.size();
      },
      body);
  if (size > document.largest_response()) return Failure{answer_too_large(size, document.largest_response())};
  auto queue = shell.state().get<ChannelDataQueue>();
  if (!queue) return Failure{std::string("no channel data queue")};
  const std::uint32_t data_id = queue->put(document.label(), origin, std::move(body));
  const std::string delivered = index ? "{ message: response, index: " + std::to_string(*index) + " }" : "response";
  document.run_script("window.__BEXIL_INTERNALS__.invoke('" + std::string(fetch_channel_data_command) +
                      "', null, { headers: { '" + std::string(channel_id_header) + "': '" + std::to_string(data_id) +
                      "' } }).then((response) => window.__BEXIL_INTERNALS__.runCallback(" + std::to_string(channel_id) +
                      ", " + delivered + ")).catch(console.error)");
  return Done{};
}

Status<std::string> OrderedChannel::send(ChannelBody body) {
  return send_on_channel(*shell_, *document_, origin_, id_, std::move(body), next_index_.fetch_add(1));
}

OrderedChannel::~OrderedChannel() {
  document_->run_script(direct_script(id_, "{ end: true, index: " + std::to_string(next_index_.load()) + " }"));
}

std::optional<std::uint32_t> parse_u32_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 4294967295ull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> parse_channel_argument(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return Failure{std::string("invalid channel string")};
  auto id = parse_u32_text(text.substr(prefix.size()));
  if (!id) return Failure{std::string("invalid channel ID")};
  return *id;
}

}  // namespace nuvro
