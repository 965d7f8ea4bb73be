#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/object.hpp>

#include "config/window_entry.hpp"
#include "platform/linux/browser_window_bounds.hpp"
#include "platform/linux/chromium_browser.hpp"
#include "platform/linux/frame_addresses.hpp"
#include "shell/shell_error.hpp"
#include "shell/shell_events.hpp"
#include "shell/web_view_registry.hpp"
#include "shell/web_view_setup.hpp"
#include "shell/window_lifecycle.hpp"

namespace nuvro::linux_platform {

// What a web view reports to the run loop; called on the loop's thread.
struct WebViewObserver {
  std::function<void(const std::string& label)> window_closed;    // the user closed the window
  std::function<void(const std::string& label)> web_view_closed;  // the page closed its web view
  // Raises a shell event toward the pages.
  std::function<void(std::string_view event, const boost::json::value& payload, const EventScope& scope)> raise;
  // Something the window cannot go on from (its page crashing again at once): ends the run.
  std::function<void(const std::string& message)> fatal;
};

// One window with its web view: a page target of the browser, prepared so that the shell's
// scripts run in every document, its schemes are served by the shell, pages can post messages,
// and new windows, downloads, dropped files and page-initiated closing follow the shell's policies.
class ChromiumWebView final : public PlatformWindow,
                              public SessionOwner,
                              public std::enable_shared_from_this<ChromiumWebView> {
 public:
  ChromiumWebView(boost::asio::io_context& io, boost::asio::thread_pool& pool, ChromiumBrowser& browser,
                  WindowEntry entry, WebViewSetup setup, std::string download_folder, WebViewObserver observer,
                  std::ostream& diagnostics);
  ~ChromiumWebView() override;

  // Creates the web view in the browser's first window, or in a new window, and navigates.
  void open(bool first_window, const std::function<void(Status<ShellError>)>& done);

  // The shell's handle on this web view: usable from any thread, it never keeps the web view alive.
  std::shared_ptr<WebViewHandle> handle();

  const std::string& label() const { return entry_.label; }
  // Runs a script in the current top document; on the loop's thread.
  void run_script_now(const std::string& script);
  // Runs a script in one document (a script context of a session), if it is still there.
  void run_in_document(const std::string& session, const std::string& context_unique_id, const std::string& script);
  ChromiumBrowser& browser() { return browser_; }

  void on_session_event(std::string_view method, const boost::json::object& params,
                        const std::string& session) override;
  void on_target_gone(const std::string& target_id) override;
  void on_target_crashed(const std::string& target_id, const std::string& status) override;

 private:
  using Step = std::function<void(std::function<void(Status<>)>)>;
  void run_steps(std::vector<Step> steps, std::function<void(Status<>)> done);
  Step command(std::string method, boost::json::object params, std::string session);

  void attach(const std::string& target_id, const std::function<void(Status<>)>& done);
  std::vector<Step> session_steps(const std::string& session);
  void place_window(const std::function<void(Status<>)>& done);
  void apply_bounds(double inner_width, double inner_height, bool with_position);

  void on_request_paused(const boost::json::object& params, const std::string& session);
  void on_oversized_message(const boost::json::object& params, const std::string& session);
  std::shared_ptr<WebViewHandle> document_handle(const std::string& session, const DocumentContext& document);
  void on_binding_called(const boost::json::object& params, const std::string& session);
  void on_layer_event(const boost::json::object& event, const std::string& session);
  void on_child_attached(const boost::json::object& params);
  void close_web_view();
  void evaluate(const std::string& script);
  void report_drop(const boost::json::object& event);

  boost::asio::io_context& io_;
  boost::asio::thread_pool& pool_;
  ChromiumBrowser& browser_;
  WindowEntry entry_;
  WebViewSetup setup_;
  std::vector<std::string> scheme_names_;
  std::string download_folder_;
  WebViewObserver observer_;
  std::ostream& diagnostics_;
  std::string layer_script_;

  std::string target_id_;
  std::string session_;
  std::optional<int> window_id_;
  std::set<std::string> child_sessions_;
  FrameAddresses frames_;
  BrowserWindowPlacement placement_;
  std::optional<std::chrono::steady_clock::time_point> last_crash_;
  bool page_closed_ = false;
  bool gone_ = false;
};

}  // namespace nuvro::linux_platform
