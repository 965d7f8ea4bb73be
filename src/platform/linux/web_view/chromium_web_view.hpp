#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "base/diagnostics.hpp"
#include "base/steps.hpp"
#include "bridge/page_events.hpp"
#include "config/window_entry.hpp"
#include "engine/web_view_backend.hpp"
#include "engine/web_view_engine.hpp"
#include "platform/linux/browser/chromium_browser.hpp"
#include "platform/linux/web_view/browser_window_bounds.hpp"
#include "platform/linux/web_view/frame_addresses.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::linux_platform {

// What one DevTools command carries back into a page. A script travels as a JSON string, in
// which a quote or backslash takes two bytes (the bridge's scripts hold no raw control
// characters, which would take six); a response body travels base64-encoded. The rest of the
// command stays within 64 KiB.
inline constexpr std::size_t longest_page_script = (DevToolsPipe::longest_command - std::size_t{64} * 1024) / 2;
inline constexpr std::size_t largest_scheme_response = (DevToolsPipe::longest_command - std::size_t{64} * 1024) / 4 * 3;

// What a web view reports to the run loop; called on the loop's thread.
struct WebViewObserver {
  std::function<void(const std::string& label)> window_closed;    // the user closed the window
  std::function<void(const std::string& label)> web_view_closed;  // the page closed its web view
  // Raises a shell event toward the pages.
  std::function<void(const WindowEvent& event, const std::string& label)> raise;
};

// One window with its web view: a page target of the browser, prepared so that the shell's
// scripts run in every document, its schemes are served by the shell, pages can post messages,
// and new windows, downloads, dropped files and page-initiated closing follow the shell's policies.
// What every platform does alike is the engine's; this is the engine's backend over DevTools.
class ChromiumWebView final : public PlatformWindow,
                              public SessionOwner,
                              public WebViewBackend,
                              public std::enable_shared_from_this<ChromiumWebView> {
 public:
  ChromiumWebView(ChromiumBrowser& browser, WindowEntry entry, std::shared_ptr<WebViewEngine> engine,
                  std::string download_folder, WebViewObserver observer);
  ~ChromiumWebView() override;

  // Creates the web view in the browser's first window, or in a new window, and navigates.
  void open(bool first_window, const std::function<void(Status<ShellError>)>& done);

  WebViewEngine& engine() { return *engine_; }
  const std::string& label() const { return entry_.label; }
  ChromiumBrowser& browser() { return browser_; }
  // Shows the window in front of the others, restoring it first when it is minimised.
  void bring_forward();

  // SessionOwner.
  void on_session_event(std::string_view method, const boost::json::object& params,
                        const std::string& session) override;
  void on_target_gone(const std::string& target_id) override;
  void on_target_crashed(const std::string& target_id, const std::string& status) override;

  // WebViewBackend.
  void add_script(const std::string& script, Completion done) override;
  void add_request_filters(const std::vector<std::string>& patterns, Completion done) override;
  void navigate(const std::string& address, Completion done) override;
  void reload() override;
  void run_script(DocumentId document, const std::string& script) override;
  Status<std::string> answer_request(RequestId request, SchemeResponse response) override;
  std::size_t longest_script() const override { return longest_page_script; }
  std::size_t largest_response() const override { return largest_scheme_response; }

 private:
  using Step = nuvro::Step<std::string>;
  void run_steps(std::vector<Step> steps, std::function<void(Status<>)> done);
  Step command(std::string method, boost::json::object params, std::string session);
  // A DevTools command whose reply `done` hears as the creation's outcome.
  void send_step(std::string method, boost::json::object params, Completion done);

  void attach(const std::string& target_id, const std::function<void(Status<>)>& done);
  std::vector<Step> session_steps(const std::string& session);
  void place_window(const std::function<void(Status<>)>& done);
  void apply_bounds(double inner_width, double inner_height, bool with_position);

  void on_request_paused(const boost::json::object& params, const std::string& session);
  void on_document_answered(const boost::json::object& params, const std::string& session);
  void document_failed(const std::string& request_id, const std::string& address, NetworkFailure failure);
  void go_on(const std::string& session, const std::string& request_id);
  boost::json::array fetch_patterns(const std::string& session) const;
  void on_oversized_message(const boost::json::object& params, const std::string& session);
  void on_binding_called(const boost::json::object& params, const std::string& session);
  void on_layer_event(const boost::json::object& event, const std::string& session);
  void on_child_attached(const boost::json::object& params);
  void fail_request(const std::string& session, const std::string& request_id);
  void close_web_view();
  void report_drop(const boost::json::object& event);

  ChromiumBrowser& browser_;
  WindowEntry entry_;
  std::shared_ptr<WebViewEngine> engine_;
  std::string download_folder_;
  WebViewObserver observer_;
  std::string layer_script_;

  std::string target_id_;
  std::string session_;
  std::optional<int> window_id_;
  std::set<std::string> child_sessions_;
  // What every session of the web view gets: the engine's scripts and request filters.
  std::vector<std::string> scripts_;
  boost::json::array request_patterns_;
  FrameAddresses frames_;
  // Requests paused until the engine answers them: their session and the browser's request id.
  std::map<RequestId, std::pair<std::string, std::string>> paused_;
  RequestId next_request_ = 1;
  BrowserWindowPlacement placement_;
  bool page_closed_ = false;
  bool gone_ = false;
};

}  // namespace nuvro::linux_platform
