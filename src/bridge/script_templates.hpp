/*
 * Declares the script texts that page_scripts.cpp and page_events.cpp fill in or hand on, each
 * defined once elsewhere and shared through extern.
 */
#pragma once

#include <string_view>

// The page script templates of src/bridge/scripts/, compiled into the program.
namespace nuvro::script_templates {
extern const std::string_view bootstrap_js;
extern const std::string_view callback_js;
extern const std::string_view channel_fetch_js;
extern const std::string_view composite_js;
extern const std::string_view console_error_js;
extern const std::string_view core_js;
// event_delivery_script fills this one by placeholder name. A name changed on one side only is not
// reported: the marker simply stays in the script.
extern const std::string_view event_delivery_js;
extern const std::string_view event_dispatch_js;
extern const std::string_view event_js;
extern const std::string_view invoke_js;
extern const std::string_view ipc_channel_js;
extern const std::string_view ipc_js;
extern const std::string_view listener_registration_js;
extern const std::string_view metadata_js;
extern const std::string_view path_js;
extern const std::string_view pattern_js;
extern const std::string_view process_ipc_message_js;
extern const std::string_view unregister_listener_js;
extern const std::string_view window_js;
}  // namespace nuvro::script_templates
