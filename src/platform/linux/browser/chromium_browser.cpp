/*
 * Drives one browser process over its debugging pipe, from the first command to the reaping of the
 * process. Events that carry a session go to the owner registered for it; those without one
 * concern targets and are handled here. When the pipe ends, a timer on the io_context polls for
 * the process's exit, and the exit callback is told the result.
 */
#include "platform/linux/browser/chromium_browser.hpp"

#include <boost/json/value.hpp>

#include "platform/linux/browser/browser_process.hpp"
#include "platform/linux/browser/devtools_json.hpp"

namespace nuvro::linux_platform {
namespace json = boost::json;
using devtools::text_of;

ChromiumBrowser::ChromiumBrowser(boost::asio::io_context& io, BrowserProcess process, bool headless,
                                 Diagnostics& diagnostics)
    : process_(process),
      diagnostics_(diagnostics),
      pipe_(io, process.to_browser, process.from_browser, diagnostics),
      exit_timer_(io),
      headless_(headless) {}

// Closes the pipe first, then blocks for up to five seconds until the process ends. A process
// already reaped is left alone, as its pid may belong to another by now.
ChromiumBrowser::~ChromiumBrowser() {
  pipe_.close();
  if (!reaped_) reap_browser(process_.pid, 5);
}

void ChromiumBrowser::start(std::function<void(const BrowserExit&)> on_exit) {
  on_exit_ = std::move(on_exit);
  pipe_.start([this](std::string_view method, const json::object& params,
                     const std::string& session) { on_event(method, params, session); },
              [this](const std::string& reason) {
                // The deadline is fixed once here and handed through each poll, so the repeated 20
                // ms waits cannot extend it.
                await_exit(reason, std::chrono::steady_clock::now() + std::chrono::seconds(5));
              });
  pipe_.send("Target.setDiscoverTargets", {{"discover", true}});
  // The runtime's own version, for the log (the start line names only the program found).
  pipe_.send("Browser.getVersion", {}, {}, [&diagnostics = diagnostics_](Result<json::object> version) {
    if (!version) return;
    if (const auto* product = version->if_contains("product"); product && product->is_string())
      diagnostics.log_line("web view runtime started: " + std::string(product->get_string()));
  });
}

// The connection is gone: the process normally follows at once. Waits for it without holding
// the loop up, and ends its process group when it does not end by itself.
void ChromiumBrowser::await_exit(const std::string& reason, std::chrono::steady_clock::time_point deadline) {
  std::optional<int> status = exit_status_now(process_.pid);
  if (!status && std::chrono::steady_clock::now() < deadline) {
    exit_timer_.expires_after(std::chrono::milliseconds(20));
    exit_timer_.async_wait([this, reason, deadline](boost::system::error_code error) {
      // Destroying the timer cancels the wait, and the handler then gets an error and must not
      // touch this object.
      if (!error) await_exit(reason, deadline);
    });
    return;
  }
  if (status)
    kill_browser(process_.pid);  // helpers that outlived the browser
  else
    status = reap_browser(process_.pid, 0);
  // Set before the callback, so that a destructor run from there does not wait for the pid again.
  reaped_ = true;
  if (on_exit_) on_exit_(BrowserExit{status, reason});
}

void ChromiumBrowser::kill() { kill_browser(process_.pid); }

// The maps hold bare pointers, so an owner has to be taken out of both before it is destroyed.
void ChromiumBrowser::disown(SessionOwner* owner) {
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second == owner; });
  std::erase_if(targets_, [&](const auto& entry) { return entry.second == owner; });
}

void ChromiumBrowser::close() {
  if (pipe_.open()) pipe_.send("Browser.close");
}

void ChromiumBrowser::on_event(std::string_view method, const json::object& params, const std::string& session) {
  if (!session.empty()) {
    // Events still arriving for a session that was unrouted find no owner and are dropped.
    if (const auto owner = sessions_.find(session); owner != sessions_.end())
      owner->second->on_session_event(method, params, session);
    return;
  }
  if (method == "Target.targetCreated") {
    const json::value* info = params.if_contains("targetInfo");
    if (!info || !info->is_object()) return;
    const json::object& target = info->as_object();
    // A page opened by another page is a new window that got past the page's own guard.
    const bool popup = text_of(target, "type") == "page" &&
                       (!text_of(target, "openerId").empty() || !text_of(target, "openerFrameId").empty());
    if (popup) pipe_.send("Target.closeTarget", {{"targetId", text_of(target, "targetId")}});
  } else if (method == "Target.targetCrashed") {
    const std::string target = text_of(params, "targetId");
    if (const auto owner = targets_.find(target); owner != targets_.end())
      owner->second->on_target_crashed(target, text_of(params, "status"));
  } else if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    const std::string target = text_of(params, "targetId");
    if (const auto owner = targets_.find(target); owner != targets_.end()) {
      // The entry is erased before the call because the owner may call disown from it, which
      // changes this map. A later event for the same target then finds nothing, so the owner is
      // told once.
      SessionOwner* gone = owner->second;
      targets_.erase(owner);
      gone->on_target_gone(target);
    }
  }
}

}  // namespace nuvro::linux_platform
