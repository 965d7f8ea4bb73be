#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/fwd.hpp>

namespace nuvro {

// Window properties shared between the page scripts and event delivery.
inline constexpr std::string_view listeners_object_name = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view listeners_function_name = "__internal_unstable_listeners_function_id__";

inline constexpr std::string_view channel_group_name = "__BEXIL_CHANNEL__";
inline constexpr std::string_view fetch_channel_data_command = "plugin:__BEXIL_CHANNEL__|fetch";
inline constexpr std::string_view os_name = "windows";

// Replaces every occurrence of `placeholder` in `script`. A "__TEMPLATE_name__" placeholder takes
// `value` as JSON text and inserts "JSON.parse('...')" with backslashes and apostrophes escaped;
// a "__RAW_name__" placeholder inserts `value` verbatim.
std::string fill_placeholder(std::string_view script, std::string_view placeholder, std::string_view value);

// Fills several placeholders of a template in one pass over the template, each as
// fill_placeholder does: what is inserted is never searched for placeholders again, so a value
// that happens to hold a placeholder's name stays as it is.
using ScriptValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string fill_script(std::string_view script, ScriptValues values);

// The JSON text of a value, for "__TEMPLATE_" placeholders.
std::string json_text(const boost::json::value& value);

// "JSON.parse('...')" of a JSON text, with backslashes and apostrophes escaped, and line breaks
// (CR, LF, U+2028, U+2029) written as escapes.
std::string json_parse_expression(std::string_view json);

// Text as the inside of a quoted script string: JSON's escapes, with the apostrophe escaped too,
// so that it stands between '...' as between "...".
std::string js_string_content(std::string_view text);

// The invoke script, filled in the fixed order: message-processing function, OS name, fetch
// command name, invoke key.
std::string render_invoke_script(std::string_view process_ipc_message_fn, std::string_view os,
                                 std::string_view fetch_command, std::string_view invoke_key);

// The page function (event, eventId) that drops a listener's callback from the callback registry.
std::string unregister_listener_function();

// The initialization scripts of the command groups that carry one.
std::string render_path_script();
std::string render_event_script();
std::string render_window_script();

}  // namespace nuvro
