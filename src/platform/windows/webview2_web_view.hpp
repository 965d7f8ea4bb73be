#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "config/window_entry.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/web_view_host.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/windows_error.hpp"
#include "bridge/page_events.hpp"
#include "shell/web_view_registry.hpp"
#include "shell/web_view_setup.hpp"

namespace nuvro::windows_platform {

// What the runtime takes back from the shell: a response body travels in a memory stream of at
// most 4 GiB - 1 bytes; a script has no limit of its own.
inline constexpr std::size_t largest_stream_response = 0xFFFFFFFFu;

// Carries work to the window's thread from any thread (the run loop's cross-thread messages).
using PostToWindowThread = std::function<void(std::function<void()>)>;
// Carries work to a background thread (the run loop's task pool).
using RunInBackground = std::function<void(std::function<void()>)>;

// What a web view tells the shell: the window events it raises (file drags), that it is gone
// while its window stays (the page closed itself), a line for the log (a process of the runtime
// that failed), and what the run cannot go on from (the runtime's browser process ending, the
// page crashing again at once).
struct WebView2Observer {
  std::function<void(std::string_view event, const boost::json::value& payload, const EventScope& scope)> raise;
  std::function<void(const std::string& label)> gone;
  std::function<void(const std::string& line)> log;
  std::function<void(const std::string& message)> fatal;
};

// How a web view's creation ended: ready, failed with the runtime's or the system's error, or
// given up because its window was destroyed first.
struct WebViewCreation {
  enum class Outcome { ready, failed, window_gone };
  Outcome outcome = Outcome::ready;
  WindowsError error;  // when it failed
};

// One WebView2 web view filling a top-level window: the host child window, the runtime's
// environment, controller and web view, the settings, the handlers and the served schemes.
// Lives on the window's thread. Creation is asynchronous: every step after an asynchronous runtime
// call continues from that call's completion on the window thread's own message loop. The class's
// concerns have files of their own: creation (webview2_web_view.cpp), the runtime's settings
// (webview2_settings.cpp), the handlers of page events (webview2_page_handlers.cpp), the served
// schemes (webview2_scheme_requests.cpp) and dropped files (webview2_file_drops.cpp). The window
// thread's apartment (OleApartment) is its owner's.
class WebView2WebView : public std::enable_shared_from_this<WebView2WebView> {
 public:
  static std::shared_ptr<WebView2WebView> make(WebViewSetup setup, PostToWindowThread post, RunInBackground background,
                                               WebView2Observer observer);
  ~WebView2WebView();
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  // Starts creating the web view inside `window`, through the runtime that the program's loader
  // finds. `done` hears once how it ended (possibly before this returns), unless the web view is
  // destroyed first.
  void create(HWND window, Theme theme, std::function<void(WebViewCreation)> done);

  const std::string& label() const { return setup_.settings.label; }
  // The shell's handle, usable from any thread.
  std::shared_ptr<WebViewHandle> handle();
  // Runs `script` in the current document; on the window's thread.
  void run_script(const std::string& script);
  // Runs `script` in one document: the `document`th of the top level (frame 0) or of a frame, if
  // it is still the one there; on the window's thread.
  void run_in_document(std::uint64_t frame, std::uint64_t document, const std::string& script);

 private:
  // A custom-scheme request being answered: the runtime's objects, kept on the window's thread.
  struct PendingRequest {
    ComPtr<webview2::ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<webview2::ICoreWebView2Deferral> deferral;
  };
  // An iframe of the top-level document, and how many documents it has shown.
  struct FrameRecord {
    ComPtr<webview2::ICoreWebView2Frame2> frame;
    std::uint64_t document = 0;
  };

  WebView2WebView(WebViewSetup setup, PostToWindowThread post, RunInBackground background, WebView2Observer observer);

  // The creation's steps, in order.
  Status<WindowsError> create_host(HWND window);
  Status<WindowsError> start_environment();
  void environment_created(HRESULT result, webview2::ICoreWebView2Environment* environment);
  Status<WindowsError> start_controller();
  void controller_created(HRESULT result, webview2::ICoreWebView2Controller* controller);
  Status<WindowsError> apply_settings();
  Status<WindowsError> register_page_handlers();
  Status<WindowsError> register_page_close();
  Status<WindowsError> register_page_loads();
  Status<WindowsError> register_navigation_policy();
  Status<WindowsError> register_page_messages();
  Status<WindowsError> register_frames();
  Status<WindowsError> register_process_failures();
  Status<WindowsError> register_served_schemes();
  Status<WindowsError> register_downloads();
  Status<WindowsError> add_script(std::size_t index);
  void script_added(std::size_t index, HRESULT result);
  Status<WindowsError> finish_creation();
  Status<WindowsError> take_over_file_drops();
  bool creating() const { return static_cast<bool>(done_); }
  void end_creation(WebViewCreation creation);
  void fail_creation(const WindowsError& error) { end_creation({WebViewCreation::Outcome::failed, error}); }

  void close_page();
  void release_runtime();
  HRESULT on_web_resource_requested(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void answer_request(std::uint64_t id, const SchemeResponse& response);
  HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args,
                         std::shared_ptr<WebViewHandle> document);
  HRESULT on_frame_created(webview2::ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  void page_crashed();
  std::shared_ptr<WebViewHandle> document_handle(std::uint64_t frame, std::uint64_t document);
  void report_page_load(PageLoad load);

  WebViewSetup setup_;
  std::vector<std::string> scheme_names_;
  PostToWindowThread post_;
  RunInBackground background_;
  WebView2Observer observer_;
  Theme theme_ = Theme::light;
  std::function<void(WebViewCreation)> done_;
  std::unique_ptr<WebViewHost> host_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> web_view_;
  std::map<std::uint64_t, PendingRequest> pending_requests_;
  std::uint64_t next_request_ = 0;
  std::uint64_t top_document_ = 0;  // counts the top-level documents
  std::map<std::uint64_t, FrameRecord> frames_;
  std::uint64_t next_frame_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_crash_;
};

}  // namespace nuvro::windows_platform
