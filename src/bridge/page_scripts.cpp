/*
 * Builds the scripts that pages run by filling values into templates. fill_script does the
 * substitution, and the placeholder's prefix decides how a value goes in: after "__RAW_" it must
 * already be valid script, either code or text escaped by js_string_content, and otherwise it is
 * JSON text that passes through json_parse_expression.
 */
#include "bridge/page_scripts.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "bridge/script_templates.hpp"

namespace nuvro {

std::string json_text(const boost::json::value& value) { return boost::json::serialize(value); }

std::string fill_script(std::string_view script, ScriptValues values) {
  std::string text;
  text.reserve(script.size());
  std::size_t at = 0;
  while (at < script.size()) {
    const std::size_t mark = script.find("__", at);
    if (mark == std::string_view::npos) break;
    bool filled = false;
    for (const auto& [placeholder, value] : values) {
      // An empty placeholder would match without moving forward and loop forever. Near the end of
      // the script, compare sees fewer characters and finds them unequal.
      if (placeholder.empty() || script.compare(mark, placeholder.size(), placeholder) != 0) continue;
      text.append(script.substr(at, mark - at));
      if (placeholder.starts_with("__RAW_"))
        text.append(value);
      else
        text.append(json_parse_expression(value));
      at = mark + placeholder.size();
      filled = true;
      break;
    }
    if (!filled) {
      text.append(script.substr(at, mark + 1 - at));
      // Moves on by one character, not two, so that in "___RAW_x__" the placeholder starting at
      // the second underscore is still found.
      at = mark + 1;
    }
  }
  text.append(script.substr(at));
  return text;
}

std::string fill_placeholder(std::string_view script, std::string_view placeholder, std::string_view value) {
  return fill_script(script, {{placeholder, value}});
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
      // Reading the script literal removes one level of escaping, so a JSON \n is written as \\n
      // and reaches JSON.parse as \n again.
      if (c == '\\' || c == '\'') expression += '\\';
      expression += c;
    }
  }
  expression += "')";
  return expression;
}

std::string js_string_content(std::string_view text) {
  const std::string quoted = boost::json::serialize(boost::json::string(text));
  // The serialized text has at least its two quotes, so the subtraction cannot wrap, and empty
  // input gives an empty result.
  const std::string_view inside = std::string_view(quoted).substr(1, quoted.size() - 2);
  std::string content;
  content.reserve(inside.size());
  for (char c : inside) {
    if (c == '\'') content += '\\';
    content += c;
  }
  return content;
}

std::string render_invoke_script(std::string_view process_ipc_message_fn, std::string_view os,
                                 std::string_view fetch_command, std::string_view invoke_key) {
  return fill_script(script_templates::invoke_js,
                     {{"__RAW_process_ipc_message_fn__", process_ipc_message_fn},
                      {"__TEMPLATE_os_name__", json_text(boost::json::string(os))},
                      {"__TEMPLATE_fetch_channel_data_command__", json_text(boost::json::string(fetch_command))},
                      {"__TEMPLATE_invoke_key__", json_text(boost::json::string(invoke_key))}});
}

std::string unregister_listener_function() {
  return fill_script(script_templates::unregister_listener_js,
                     {{"__RAW_listeners_object__", js_string_content(listeners_object_name)}});
}

std::string render_path_script() {
  // The separator is one backslash: json_text doubles it, json_parse_expression doubles both, and
  // so four stand in the script, from which JSON.parse returns one.
  return fill_script(script_templates::path_js, {{"__TEMPLATE_sep__", json_text("\\")}, {"__TEMPLATE_delimiter__", json_text(";")}});
}

std::string render_event_script() {
  // The function must be filled before it goes in, because a placeholder left in inserted text
  // would stay there.
  return fill_placeholder(script_templates::event_js, "__RAW_unregister_listener_function__",
                          unregister_listener_function());
}

std::string render_window_script() {
  return fill_placeholder(script_templates::window_js, "__TEMPLATE_os_name__", json_text(boost::json::string(os_name)));
}

}  // namespace nuvro
