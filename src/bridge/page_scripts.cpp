#include "bridge/page_scripts.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/script_templates.hpp"

namespace nuvro {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view replacement) {
  if (placeholder.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), replacement);
    at += replacement.size();
  }
}

}  // namespace

std::string json_text(const boost::json::value& value) { return boost::json::serialize(value); }

std::string fill_placeholder(std::string_view script, std::string_view placeholder, std::string_view value) {
  std::string text(script);
  if (placeholder.starts_with("__RAW_")) {
    replace_all(text, placeholder, value);
    return text;
  }
  replace_all(text, placeholder, json_parse_expression(value));
  return text;
}

std::string json_parse_expression(std::string_view json) {
  std::string expression = "JSON.parse('";
  expression.reserve(json.size() + 16);
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // Line breaks end a string literal: JSON's whitespace may hold CR and LF, and its strings
    // U+2028 and U+2029 unescaped, which older engines also take as line ends.
    if (c == '\n') {
      expression += "\\n";
    } else if (c == '\r') {
      expression += "\\r";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      expression += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      if (c == '\\' || c == '\'') expression += '\\';
      expression += c;
    }
  }
  expression += "')";
  return expression;
}

std::string render_invoke_script(std::string_view process_ipc_message_fn, std::string_view os,
                                 std::string_view fetch_command, std::string_view invoke_key) {
  std::string script(script_templates::invoke_js);
  script = fill_placeholder(script, "__RAW_process_ipc_message_fn__", process_ipc_message_fn);
  script = fill_placeholder(script, "__TEMPLATE_os_name__", json_text(boost::json::string(os)));
  script = fill_placeholder(script, "__TEMPLATE_fetch_channel_data_command__",
                            json_text(boost::json::string(fetch_command)));
  return fill_placeholder(script, "__TEMPLATE_invoke_key__", json_text(boost::json::string(invoke_key)));
}

std::string unregister_listener_function() {
  const std::string registry = "window['" + std::string(listeners_object_name) + "']";
  return "function (event, eventId) {\n"
         "  const own = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key)\n"
         "  const registry = " +
         registry +
         "\n"
         "  const table = own(registry, event) ? registry[event] : undefined\n"
         "  const listener = own(table, eventId) ? table[eventId] : undefined\n"
         "  if (listener) window.__BEXIL_INTERNALS__.unregisterCallback(listener.handlerId)\n"
         "}";
}

std::string render_path_script() {
  std::string script = fill_placeholder(script_templates::path_js, "__TEMPLATE_sep__", json_text("\\"));
  return fill_placeholder(script, "__TEMPLATE_delimiter__", json_text(";"));
}

std::string render_event_script() {
  return fill_placeholder(script_templates::event_js, "__RAW_unregister_listener_function__",
                          unregister_listener_function());
}

std::string render_window_script() {
  return fill_placeholder(script_templates::window_js, "__TEMPLATE_os_name__", json_text(boost::json::string(os_name)));
}

}  // namespace nuvro
