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
  const std::string pattern = fill_placeholder(script_templates::pattern_js, "__TEMPLATE_pattern__",
                                               json_text(json::object{{"pattern", "brownfield"}}));
  const std::string ipc =
      fill_placeholder(script_templates::ipc_js, "__TEMPLATE_isolation_origin__", json_text(json::string("")));
  std::string core =
      fill_placeholder(script_templates::core_js, "__TEMPLATE_os_name__", json_text(json::string(os_name)));
  core =
      fill_placeholder(core, "__TEMPLATE_protocol_scheme__", json_text(json::string(https_scheme ? "https" : "http")));
  std::string dispatch = fill_placeholder(script_templates::event_dispatch_js, "__TEMPLATE_listeners_function_name__",
                                          json_text(json::string(listeners_function_name)));
  dispatch =
      fill_placeholder(dispatch, "__TEMPLATE_listeners_object_name__", json_text(json::string(listeners_object_name)));

  std::string composite = std::string(script_templates::composite_js);
  composite = fill_placeholder(composite, "__RAW_freeze_prototype__",
                               freeze_prototype ? "Object.freeze(Object.prototype)" : "");
  composite = fill_placeholder(composite, "__RAW_pattern_script__", pattern);
  composite = fill_placeholder(composite, "__RAW_ipc_script__", ipc);
  composite = fill_placeholder(composite, "__RAW_core_script__", core);
  composite = fill_placeholder(composite, "__RAW_event_initialization_script__", dispatch);

  std::string metadata =
      fill_placeholder(script_templates::metadata_js, "__RAW_window_label__", json_text(json::string(window_label)));
  metadata = fill_placeholder(metadata, "__RAW_webview_label__", json_text(json::string(webview_label)));

  BridgeScripts scripts = {
      {std::string(script_templates::bootstrap_js), true},
      {invoke_script, true},
      {metadata, true},
      {composite, true},
  };
  for (const std::string& script : group_scripts) scripts.push_back({"(function () { " + script + " })();", true});
  scripts.insert(scripts.end(), own_scripts.begin(), own_scripts.end());
  return scripts;
}

}  // namespace nuvro
