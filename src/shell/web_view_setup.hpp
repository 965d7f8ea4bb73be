#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge_scripts.hpp"
#include "bridge/message_channel.hpp"
#include "content/scheme_exchange.hpp"
#include "shell/result.hpp"
#include "shell/shell_error.hpp"
#include "shell/shell_manager.hpp"
#include "shell/web_view_context.hpp"
#include "shell/web_view_settings.hpp"

namespace nuvro {

// Serves one custom scheme for a web view: the request in the scheme's own form, and the
// responder that carries the one answer back.
using SchemeHandler = std::function<void(std::string_view webview_label, const SchemeRequest&, Responder)>;

using PageMessageHandler = std::function<void(std::string_view webview_label, const PageMessage&)>;

// Page load notifications, with the document's address.
enum class PageLoad { started, finished };
using PageLoadHandler = std::function<void(std::string_view webview_label, PageLoad, const std::string& url)>;

// Everything a platform's web view layer needs to create one web view, prepared by the shell.
struct WebViewSetup {
  WebViewSettings settings;
  WebViewContext context;
  std::string browser_arguments;
  BridgeScripts scripts;  // in registration order; the window.ipc script first
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  PageMessageHandler on_page_message;
  PageLoadHandler on_page_load;  // no page-load hook is installed in this program
  std::string window_origin;     // "Access-Control-Allow-Origin" of the local scheme
  std::string first_address;     // where to navigate first; empty for "about:blank"
};

// Platform facts the set-up reads.
struct WebViewEnvironment {
  std::string local_app_data;                      // the user's local application data folder
  std::optional<std::string> automation_variable;  // BEXIL_WEBVIEW_AUTOMATION
  std::optional<std::string> user_data_folder;     // the loader's override of every data folder
};

// The portable part of web view creation: settings, context, browser arguments, scripts,
// scheme handlers and the first address. Fails like creation does ("Invalid proxy url").
// `diagnostics` takes the lines about dropped calls.
Result<WebViewSetup> web_view_setup_for(const std::shared_ptr<ShellManager>& shell, const WindowEntry& entry,
                                        const WebViewEnvironment& environment, std::ostream& diagnostics);

}  // namespace nuvro
