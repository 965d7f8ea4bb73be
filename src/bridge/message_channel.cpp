#include "bridge/message_channel.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/channels.hpp"
#include "bridge/json_values.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/routing.hpp"
#include "bridge/script_templates.hpp"
#include "bridge/web_view_handle.hpp"
#include "content/scheme_exchange.hpp"

namespace nuvro {
namespace json = boost::json;
namespace {

// "at line L column C" of the position after `offset` bytes of `text`.
std::string position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n')
      ++line, column = 0;
    else
      ++column;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Describes a value for error texts. Scalars are shown with their content, while arrays and
// objects are named by kind only, which keeps large input out of the message.
std::string kind_of(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return std::string("boolean `") + (value.get_bool() ? "true" : "false") + "`";
    case json::kind::int64:
      return "integer `" + std::to_string(value.get_int64()) + "`";
    case json::kind::uint64:
      return "integer `" + std::to_string(value.get_uint64()) + "`";
    case json::kind::double_:
      return "floating point `" + json::serialize(value) + "`";
    case json::kind::string:
      return "string " + json::serialize(value);
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      return "map";
  }
  // Reached only if kind() gives none of the enumerators above; it ensures that every path returns
  // text.
  return "value";
}

// Integers out of range are value errors and everything else is a type error: 4294967296 gives
// "invalid value: integer `4294967296`, expected u32", while 1.0 is a type error, because it
// parses as a double.
Result<std::uint32_t> read_u32(const json::value& value) {
  if (auto number = json_u32(value)) return *number;
  if (value.is_int64() || value.is_uint64()) return Failure{"invalid value: " + kind_of(value) + ", expected u32"};
  return Failure{"invalid type: " + kind_of(value) + ", expected u32"};
}

}  // namespace

// Fields are checked in a fixed order and the first problem is reported: cmd, callback, error,
// payload, options, then the invoke key. Keys that are not read here are ignored.
Result<ChannelMessage> parse_channel_message(std::string_view text) {
  // The message's values live in one arena, which the payload keeps alive as long as it needs it;
  // the parser's own working space is on the stack for messages of usual depth.
  unsigned char working_space[2048];
  json::parser parser(json::make_shared_resource<json::monotonic_resource>(), {}, working_space,
                      sizeof working_space);
  boost::system::error_code error;
  const std::size_t consumed = parser.write(text.data(), text.size(), error);
  // For syntax errors the position is where the parser stopped; the checks after it know no
  // position and report the end of the text.
  if (error) return Failure{error.message() + position(text, consumed)};
  json::value value = parser.release();
  // Where an error is reported: the end of the text (counted only when there is one).
  const auto at_end = [&] { return position(text, text.size()); };
  if (has_non_finite_number(value)) return Failure{"number out of range" + at_end()};

  json::object* object = value.if_object();
  if (!object) return Failure{"invalid type: " + kind_of(value) + ", expected a message object" + at_end()};
  // Tells only whether the key is there. A null value counts as present, so "payload": null is
  // accepted.
  const auto member = [&](std::string_view name) -> Result<json::value*> {
    json::value* found = object->if_contains(name);
    if (!found) return Failure{"missing field `" + std::string(name) + "`" + at_end()};
    return found;
  };

  ChannelMessage message;
  BridgeCall& call = message.call;
  auto cmd = member("cmd");
  if (!cmd) return Failure{cmd.error()};
  if (!(*cmd)->is_string()) return Failure{"invalid type: " + kind_of(**cmd) + ", expected a string" + at_end()};
  call.cmd = std::string((*cmd)->get_string());

  for (auto [name, target] : {std::pair{"callback", &call.callback}, std::pair{"error", &call.error}}) {
    auto found = member(name);
    if (!found) return Failure{found.error()};
    auto id = read_u32(**found);
    if (!id) return Failure{id.error() + at_end()};
    *target = *id;
  }

  auto payload = member("payload");
  if (!payload) return Failure{payload.error()};
  // Points into `value`, which must therefore stay in place until the body is moved out at the
  // end.
  json::value* body = *payload;

  if (const json::value* options = object->if_contains("options"); options && !options->is_null()) {
    if (!options->is_object()) return Failure{"invalid type: " + kind_of(*options) + ", expected options" + at_end()};
    if (const json::value* headers = options->as_object().if_contains("headers"); headers && !headers->is_null()) {
      if (!headers->is_object()) return Failure{"invalid type: " + kind_of(*headers) + ", expected a map" + at_end()};
      for (const auto& header : headers->as_object()) {
        // A value that is not a string becomes empty text here just so the checks below can run;
        // the first of them still refuses it and the error shows the original JSON.
        const std::string value = header.value().is_string() ? std::string(header.value().get_string()) : std::string();
        if (!header.value().is_string() || !is_http_token(header.key()) || !is_header_value_text(value) ||
            !fits_header_map(header.key(), value))
          return Failure{"invalid header `" + std::string(header.key()) + "` `" +
                         (header.value().is_string() ? value : json::serialize(header.value())) + "`" + at_end()};
        // insert adds a field and does not replace one, so JSON keys that differ only in case,
        // such as "X-A" and "x-a", both end up in the headers.
        call.headers.insert(header.key(), value);
      }
    }
    // May be left out, but unlike "headers" it may not be null.
    if (const json::value* blocked = options->as_object().if_contains("customProtocolIpcBlocked")) {
      if (!blocked->is_bool()) return Failure{"invalid type: " + kind_of(*blocked) + ", expected a boolean" + at_end()};
      message.custom_protocol_blocked = blocked->get_bool();
    }
  }

  auto key = member("__BEXIL_INVOKE_KEY__");
  if (!key) return Failure{key.error()};
  if (!(*key)->is_string()) return Failure{"invalid type: " + kind_of(**key) + ", expected a string" + at_end()};
  call.invoke_key = std::string((*key)->get_string());
  call.body = std::move(*body);
  return message;
}

namespace {

// Delivers routing's answer to a message-channel call in the document that sent it.
class ChannelAnswer {
 public:
  // `channels` false means that each result is delivered as a script, whatever its kind.
  ChannelAnswer(std::shared_ptr<WebViewHandle> document, std::string origin, bool channels, std::uint32_t callback,
                std::uint32_t error)
      : document_(std::move(document)),
        origin_(std::move(origin)),
        channels_(channels),
        callback_(callback),
        error_(error) {}

  void operator()(CallAnswer answer) const {
    switch (answer.kind) {
      case CallAnswer::Kind::dropped:
        return;
      case CallAnswer::Kind::failure:
        return run(callback_script(error_, answer.json));
      case CallAnswer::Kind::json: {
        const bool structured = !answer.json.empty() && (answer.json.front() == '{' || answer.json.front() == '[');
        if (structured && channels_)
          return sent(send_on_channel(*document_, origin_, callback_, JsonText{std::move(answer.json)}));
        return run(callback_script(callback_, answer.json));
      }
      case CallAnswer::Kind::raw:
        if (channels_) return sent(send_on_channel(*document_, origin_, callback_, std::move(answer.raw)));
        return run(callback_script(callback_, byte_array_json(answer.raw)));
    }
  }

 private:
  // A script longer than the web view runs becomes the call's error.
  void run(const std::string& script) const {
    // Measures the whole script, callback wrapper included; a script of exactly the longest length
    // still runs.
    if (script.size() > document_->longest_script())
      return fail(answer_too_large(script.size(), document_->longest_script()));
    document_->run_script(script);
  }
  void sent(const Status<std::string>& status) const {
    if (!status) fail(status.error());
  }
  // Runs its script directly and not through run, so a failure cannot lead back into the length
  // check and loop.
  void fail(const std::string& text) const {
    document_->run_script(callback_script(error_, json::serialize(json::string(text))));
  }

  std::shared_ptr<WebViewHandle> document_;
  std::string origin_;
  bool channels_;
  std::uint32_t callback_;
  std::uint32_t error_;
};

}  // namespace

void handle_page_message(const Router& router, std::shared_ptr<WebViewHandle> document, const PageMessage& page) {
  auto url = WebAddress::parse(page.document_url);
  if (!url) return;
  auto message = parse_channel_message(page.text);
  if (!message) {
    document->run_script(fill_script(script_templates::console_error_js,
                                     {{"__RAW_message__", json::serialize(json::string("JSON error: " + message.error()))}}));
    return;
  }
  BridgeCall& call = message->call;
  // The origin the web view tells; a sandboxed document's is opaque whatever its address, and a
  // document whose address has none (about:srcdoc, about:blank) has its creator's, by which it is
  // judged then.
  call.origin = page.origin ? *page.origin : url->origin();
  call.sandboxed = call.origin == "null" && url->origin() != "null";
  if (call.origin != "null" && url->origin() == "null")
    if (auto creator = WebAddress::parse(call.origin)) url = std::move(creator);
  // A blob: document is judged by the origin its address wraps, as the custom scheme judges it by
  // the Origin header its requests carry.
  if (url->scheme() == "blob" && !call.sandboxed)
    if (auto wrapped = WebAddress::parse(url->origin())) url = std::move(wrapped);
  call.url = std::move(*url);
  call.document = std::move(document);
  const bool channels = call.cmd != fetch_channel_data_command && !message->custom_protocol_blocked;
  OneShot<CallAnswer> deliver(ChannelAnswer(call.document, call.origin, channels, call.callback, call.error));
  router.route(std::move(call), std::move(deliver));
}

}  // namespace nuvro
