#include "bridge/event_group.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/json_values.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/script_templates.hpp"
#include "bridge/web_view_handle.hpp"

namespace nuvro {
namespace json = boost::json;
namespace {

// Reads argument `name` of `command`; errors read "invalid args `name` for command `command`: ...".
template <class Read>
auto argument(const json::object& args, std::string_view name, std::string_view command, Read read)
    -> decltype(read(std::declval<const json::value&>())) {
  // For a "listen" call without "event" the text reads: invalid args `event` for command `listen`:
  // command listen missing required key event.
  const auto failed = [&](const std::string& reason) {
    return Failure{"invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: " + reason};
  };
  const json::value* value = args.if_contains(name);
  if (!value) return failed("command " + std::string(command) + " missing required key " + std::string(name));
  auto read_value = read(*value);
  if (!read_value) return failed(read_value.error());
  // The reader's own result type is passed through, so one helper serves strings, numbers and
  // listener targets alike.
  return read_value;
}

// Checks the type before the name rules, so a number given as the event is reported as a type
// error and check_event_name sees text only.
Result<std::string> event_name(const json::value& value) {
  if (!value.is_string()) return Failure{std::string("invalid type: expected a string")};
  const std::string name(value.get_string());
  if (auto valid = check_event_name(name); !valid) return Failure{valid.error()};
  return name;
}

Result<std::uint32_t> u32(const json::value& value) {
  if (auto number = json_u32(value)) return *number;
  return Failure{std::string("invalid type: expected u32")};
}

}  // namespace

// Event and registry name are serialized as JSON strings, which adds the quotes and escapes
// special characters, so the filled places are complete script literals. The ids are plain decimal
// digits.
std::string listener_registration_script(std::string_view event, std::uint32_t id, const json::value& target,
                                         std::uint32_t handler) {
  return fill_script(script_templates::listener_registration_js,
                     {{"__RAW_listeners_object__", json::serialize(json::string(listeners_object_name))},
                      {"__RAW_event__", json::serialize(json::string(event))},
                      {"__RAW_listener_id__", std::to_string(id)},
                      {"__RAW_target__", json::serialize(target)},
                      {"__RAW_handler_id__", std::to_string(handler)}});
}

std::optional<std::string> EventGroup::init_script() const { return render_event_script(); }

CallHandling EventGroup::handle_group_call(DispatchedCall& call) {
  const std::string& command = call.command;
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
    return CallHandling::not_handled;
  static const json::object no_args;
  const json::value* body = std::get_if<json::value>(&call.body);
  const json::object& args = body && body->is_object() ? body->as_object() : no_args;
  auto reject = [&](const std::string& message) {
    call.reject(message);
    return CallHandling::handled;
  };

  if (command == "listen") {
    auto event = argument(args, "event", command, event_name);
    if (!event) return reject(event.error());
    auto target = argument(args, "target", command, listener_target_from_json);
    if (!target) return reject(target.error());
    auto handler = argument(args, "handler", command, u32);
    if (!handler) return reject(handler.error());
    const std::uint32_t id = events_.listeners().listen(call.document->label(), *event, *target, call.document);
    call.document->run_script(listener_registration_script(*event, id, to_json(*target), *handler));
    call.resolve_json(std::to_string(id));
  } else if (command == "unlisten") {
    auto event = argument(args, "event", command, event_name);
    if (!event) return reject(event.error());
    auto id = argument(args, "eventId", command, u32);
    if (!id) return reject(id.error());
    events_.listeners().unlisten(call.document->label(), *event, *id);
    call.resolve_json("null");
  } else {
    auto event = argument(args, "event", command, event_name);
    if (!event) return reject(event.error());
    EventScope scope = EventScope::to_everyone();
    if (command == "emit_to") {
      auto target = argument(args, "target", command, listener_target_from_json);
      if (!target) return reject(target.error());
      scope = EventScope::to_target(*target);
    }
    const json::value* payload = args.if_contains("payload");
    events_.raise(*event, payload ? *payload : json::value(nullptr), scope);
    call.resolve_json("null");
  }
  return CallHandling::handled;
}

}  // namespace nuvro
