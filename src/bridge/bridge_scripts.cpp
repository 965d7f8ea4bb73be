/*
 * Builds the ordered script list of one web view by filling placeholders in fixed templates. The
 * pattern, ipc, core and dispatch pieces are filled first, because their finished text is inserted
 * into the composite script. The result is a plain list whose order is the order of the push and
 * insert steps; no state is kept between calls.
 */
#include "bridge/bridge_scripts.hpp"

#include <boost/json/value.hpp>

#include "bridge/page_scripts.hpp"
#include "bridge/script_templates.hpp"

namespace nuvro {

std::string ipc_channel_script() { return std::string(script_templates::ipc_channel_js); }

BridgeScripts bridge_scripts_for(std::string_view window_label, std::string_view webview_label, bool https_scheme,
                                 bool freeze_prototype, const std::string& invoke_script,
                                 const std::vector<std::string>& group_scripts, const BridgeScripts& own_scripts) {
  namespace json = boost::json;
  const std::string pattern =
      fill_placeholder(script_templates::pattern_js, "__TEMPLATE_pattern__", json_text(json::object{{"pattern", "brownfield"}}));
  const std::string ipc =
      fill_placeholder(script_templates::ipc_js, "__TEMPLATE_isolation_origin__", json_text(json::string("")));
  // Values pass through json_text so that they land in the script as JavaScript literals: with
  // https_scheme set, the protocol placeholder becomes "https" with its quotes.
  const std::string core =
      fill_script(script_templates::core_js,
                  {{"__TEMPLATE_os_name__", json_text(json::string(os_name))},
                   {"__TEMPLATE_protocol_scheme__", json_text(json::string(https_scheme ? "https" : "http"))}});
  const std::string dispatch =
      fill_script(script_templates::event_dispatch_js,
                  {{"__TEMPLATE_listeners_function_name__", json_text(json::string(listeners_function_name))},
                   {"__TEMPLATE_listeners_object_name__", json_text(json::string(listeners_object_name))}});
  // These pieces are code, not values, so they go in as they are, without json_text. When
  // freeze_prototype is false, an empty text takes the place of the freeze statement.
  const std::string composite =
      fill_script(script_templates::composite_js,
                  {{"__RAW_freeze_prototype__", freeze_prototype ? "Object.freeze(Object.prototype)" : ""},
                   {"__RAW_pattern_script__", pattern},
                   {"__RAW_ipc_script__", ipc},
                   {"__RAW_core_script__", core},
                   {"__RAW_event_initialization_script__", dispatch}});
  // The labels are data although their placeholders are raw ones, so they must be encoded here;
  // otherwise a quote in a label would end the string literal early.
  const std::string metadata =
      fill_script(script_templates::metadata_js, {{"__RAW_window_label__", json_text(json::string(window_label))},
                                                  {"__RAW_webview_label__", json_text(json::string(webview_label))}});

  BridgeScripts scripts = {
      {std::string(script_templates::bootstrap_js), true},
      {invoke_script, true},
      {metadata, true},
      {composite, true},
  };
  // The function wrapper keeps a group script's `var` and function declarations out of the page's
  // global scope, so two groups can use the same names.
  for (const std::string& script : group_scripts) scripts.push_back({"(function () { " + script + " })();", true});
  // These entries are copied whole, so each keeps its own main_frame_only value, unlike the
  // scripts above, which are all fixed to the main frame.
  scripts.insert(scripts.end(), own_scripts.begin(), own_scripts.end());
  return scripts;
}

}  // namespace nuvro
