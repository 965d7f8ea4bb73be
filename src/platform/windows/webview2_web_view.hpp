#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "config/window_entry.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/web_view_host.hpp"
#include "platform/windows/webview2_api.hpp"
#include "shell/shell_events.hpp"
#include "shell/web_view_registry.hpp"
#include "shell/web_view_setup.hpp"

namespace nuvro::windows_platform {

// Carries work to the window's thread from any thread (the run loop's cross-thread messages).
using PostToWindowThread = std::function<void(std::function<void()>)>;

// What a web view tells the shell: the window events it raises (file drags).
struct WebView2Observer {
  std::function<void(std::string_view event, const boost::json::value& payload, const EventScope& scope)> raise;
};

// One WebView2 web view filling a top-level window: the host child window, the runtime's
// environment, controller and web view, the settings, the handlers and the served schemes.
// Lives on the window's thread.
class WebView2WebView : public std::enable_shared_from_this<WebView2WebView> {
 public:
  // Creates the web view inside `window` through the loader module `loader`, awaiting every
  // asynchronous runtime step by pumping this thread's messages. The error is the runtime's
  // ("WebView2 error: ...") or the system's.
  static Result<std::shared_ptr<WebView2WebView>> create(HWND window, Theme theme, WebViewSetup setup, HMODULE loader,
                                                         PostToWindowThread post, WebView2Observer observer);
  ~WebView2WebView();
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  const std::string& label() const { return setup_.settings.label; }
  // The shell's handle, usable from any thread.
  std::shared_ptr<WebViewHandle> handle();
  // Runs `script` in the current document; on the window's thread.
  void run_script(const std::string& script);

 private:
  WebView2WebView(WebViewSetup setup, PostToWindowThread post, WebView2Observer observer);

  Status<> create_host(HWND window);
  Status<> create_environment(HMODULE loader);
  Status<> create_controller();
  Status<> apply_settings(Theme theme);
  Status<> register_handlers();
  Status<> add_script(const std::string& script);
  Status<> take_over_file_drops();

  void close_page();
  void release_runtime();
  HRESULT on_web_resource_requested(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void report_page_load(PageLoad load);

  WebViewSetup setup_;
  std::vector<std::string> scheme_names_;
  PostToWindowThread post_;
  WebView2Observer observer_;
  std::unique_ptr<WebViewHost> host_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> web_view_;
};

// "WebView2 error: " and the system's description of `result`.
std::string webview2_error(HRESULT result);

}  // namespace nuvro::windows_platform
