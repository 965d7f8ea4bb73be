#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/json/value.hpp>

#include "bridge/page_events.hpp"
#include "config/window_entry.hpp"
#include "engine/web_view_backend.hpp"
#include "engine/top_navigations.hpp"
#include "engine/web_view_engine.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/web_view/web_view_host.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {

// What the runtime takes back from the shell: a response body travels in a stream, kept under
// 4 GiB (the runtime's reads count in 32 bits); a script has no limit of its own.
inline constexpr std::size_t largest_stream_response = 0xFFFFFFFFu;

// What a web view tells the shell: the window events it raises (file drags), that it is gone
// while its window stays (the page closed itself), a diagnostic line (a process of the runtime
// that failed), a line for the log only (where the runtime keeps its crash dumps), that the
// runtime's browser process failed, which takes the web view with it (`exit_follows`: the
// environment will say when the process has ended and let go of the data folder), and that it
// has ended so.
struct WebView2Observer {
  std::function<void(const WindowEvent& event, const std::string& label)> raise;
  std::function<void(const std::string& label)> gone;
  std::function<void(const std::string& line)> log;
  std::function<void(const std::string& line)> note;
  std::function<void(const std::string& why, bool exit_follows)> browser_ended;
  std::function<void()> browser_exited;
  std::function<void()> gpu_exited;
  // A newer runtime is installed; the window went quiet (minimised or in the background) or came
  // to the front again; the number of downloads running changed.
  std::function<void()> newer_runtime = {};
  std::function<void(bool quiet)> quiet_changed = {};
  std::function<void(int running)> downloads_changed = {};
};

// How a web view's creation ended: ready, failed with the runtime's or the system's error, given
// up because its window was destroyed first, or ended by the runtime's browser process ending
// under it (told so, or by its calls failing as a closed web view's do), which is recovered from
// as any browser end.
struct WebViewCreation {
  enum class Outcome { ready, failed, window_gone, browser_ended };
  Outcome outcome = Outcome::ready;
  std::optional<ShellError> error;  // when it failed: "failed to create webview: " and why
  std::string why;                  // when the browser ended: the line that says so
  bool exit_follows = false;        // the environment will still say when the process has ended

  static WebViewCreation ready() { return {}; }
  static WebViewCreation failed(ShellError error) { return {Outcome::failed, std::move(error), {}, false}; }
  static WebViewCreation window_gone() { return {Outcome::window_gone, std::nullopt, {}, false}; }
  static WebViewCreation browser_ended(std::string why, bool exit_follows) {
    return {Outcome::browser_ended, std::nullopt, std::move(why), exit_follows};
  }
};

// One WebView2 web view filling a top-level window: the host child window, the runtime's
// environment, controller and web view, the settings and the handlers, as the engine's backend.
// Lives on the window's thread. Creation is asynchronous: every step after an asynchronous runtime
// call continues from that call's completion on the window thread's own message loop. The class's
// concerns have files of their own: creation (webview2_web_view.cpp), the runtime's settings
// (webview2_settings.cpp), the handlers of page events (webview2_page_handlers.cpp), documents
// (webview2_documents.cpp), the served schemes (webview2_scheme_requests.cpp) and dropped files
// (webview2_file_drops.cpp). The window thread's apartment (OleApartment) is its owner's.
class WebView2WebView final : public WebViewBackend, public std::enable_shared_from_this<WebView2WebView> {
 public:
  // `host_window` is told the host child window's handle while it exists: the engine's work for the
  // window's thread goes there.
  static std::shared_ptr<WebView2WebView> make(std::shared_ptr<WebViewEngine> engine, WebView2Observer observer,
                                               std::shared_ptr<std::atomic<HWND>> host_window);
  ~WebView2WebView() override;
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  // Starts creating the web view inside `window`, through the runtime that the program's loader
  // finds. `done` hears once how it ended (possibly before this returns), unless the web view is
  // destroyed first.
  void create(HWND window, Theme theme, std::function<void(WebViewCreation)> done);

  const std::string& label() const { return engine_->label(); }
  // The address of the page shown now, as the runtime says; empty without one.
  std::string current_address() const;
  // Whether the page's renderer last ended because security software was in it.
  bool page_stopped_by_security() const { return page_stopped_by_security_; }
  WebViewEngine& engine() { return *engine_; }
  // Carries work to the window's thread through the host window, from any thread.
  void post(Task work) const;
  // Lets go of the runtime's web view so that it can be made again on another footing (the GPU
  // off, a newer runtime): its browser process ends once no web view uses it. True when the
  // environment will say so (the observer's `browser_exited`).
  bool release_for_remaking();

  // WebViewBackend.
  void add_script(const std::string& script, Completion done) override;
  void add_request_filters(const std::vector<std::string>& patterns, Completion done) override;
  void navigate(const std::string& address, Completion done) override;
  void reload() override;
  void ask_wait_or_reload(std::function<void(bool reload)> answered) override;
  void run_script(DocumentId document, const std::string& script) override;
  Status<std::string> answer_request(RequestId request, SchemeResponse response) override;
  std::size_t largest_response() const override { return largest_stream_response; }

 private:
  // A custom-scheme request being answered: the runtime's objects, kept on the window's thread.
  struct PendingRequest {
    ComPtr<webview2::ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<webview2::ICoreWebView2Deferral> deferral;
  };
  // An iframe of the top-level document and the document it shows.
  struct FrameRecord {
    ComPtr<webview2::ICoreWebView2Frame2> frame;
    DocumentId document = 0;
  };

  WebView2WebView(std::shared_ptr<WebViewEngine> engine, WebView2Observer observer,
                  std::shared_ptr<std::atomic<HWND>> host_window);

  // The creation's steps, in order.
  Status<std::error_code> create_host(HWND window);
  Status<std::error_code> start_environment();
  void environment_created(HRESULT result, webview2::ICoreWebView2Environment* environment);
  Status<std::error_code> start_controller();
  void controller_created(HRESULT result, webview2::ICoreWebView2Controller* controller);
  Status<std::error_code> apply_settings();
  Status<std::error_code> register_page_handlers();
  Status<std::error_code> register_page_close();
  Status<std::error_code> register_page_loads();
  Status<std::error_code> register_navigation_policy();
  Status<std::error_code> register_page_messages();
  Status<std::error_code> register_frames();
  Status<std::error_code> register_process_failures();
  Status<std::error_code> register_certificate_errors();
  std::string certificate_refusal(webview2::ICoreWebView2ServerCertificateErrorDetectedEventArgs& args) const;
  Status<std::error_code> register_served_schemes();
  Status<std::error_code> register_downloads();
  void prepared(Status<ShellError> prepared);
  Status<std::error_code> finish_creation();
  Status<std::error_code> take_over_file_drops();
  void give_back_file_drops();
  bool creating() const { return static_cast<bool>(done_); }
  void end_creation(WebViewCreation creation);
  void fail_creation(const std::error_code& error) {
    end_creation(WebViewCreation::failed(creation_error(error)));
  }
  void browser_ended_during_creation(const std::string& details);
  void listen_for_browser_exit();
  void listen_for_new_runtime();
  void window_minimized(bool minimized);
  void window_activated(bool active);
  void download_started(webview2::ICoreWebView2DownloadStartingEventArgs& args);

  void close_page();
  void release_runtime();
  void drop_host();
  void top_document_loading();
  void navigation_started(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  void navigation_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  void show_offline_page(const FailedNavigation& failed);
  HRESULT on_web_resource_requested(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void answer_now(webview2::ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& response);
  HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args, DocumentId document);
  HRESULT on_frame_created(webview2::ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);

  std::shared_ptr<WebViewEngine> engine_;
  WebView2Observer observer_;
  Theme theme_ = Theme::light;
  std::function<void(WebViewCreation)> done_;
  std::unique_ptr<WebViewHost> host_;
  std::shared_ptr<std::atomic<HWND>> host_window_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> web_view_;
  std::map<RequestId, PendingRequest> pending_requests_;
  RequestId next_request_ = 0;
  DocumentId top_document_ = 0;
  TopNavigations navigations_;
  std::map<std::uint64_t, FrameRecord> frames_;
  std::uint64_t next_frame_ = 0;
  std::vector<HWND> drop_windows_;  // the runtime's child windows that have the shell's drop target
  bool listens_for_exit_ = false;  // the environment says when its browser process has ended
  bool browser_exited_ = false;
  bool minimized_ = false;  // the window is minimised
  bool active_ = true;      // the window is in front
  int downloads_running_ = 0;
  bool page_stopped_by_security_ = false;
};

}  // namespace nuvro::windows_platform
