/*
 * Owns the browser process and its pipe, and shares the one connection out among the web views.
 * Events with a session go to the owner registered for it; the browser's own events are used to
 * shut unwanted popups and to tell an owner that its target has gone. The owners are held as bare
 * pointers, so each must call `disown` before it is destroyed.
 */
#include "platform/linux/chromium_browser.hpp"

#include <boost/json/value.hpp>

namespace nuvro::linux_platform {
namespace json = boost::json;

namespace {
std::string text_of(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}
}  // namespace

ChromiumBrowser::ChromiumBrowser(boost::asio::io_context& io, BrowserProcess process, bool headless)
    : process_(process), pipe_(io, process.to_browser, process.from_browser), headless_(headless) {}

ChromiumBrowser::~ChromiumBrowser() {
  pipe_.close();
  // Closing the pipe from this side does not report an exit, so the process is waited for here
  // unless the exit path has already done so.
  if (!reaped_) reap_browser(process_.pid, 5);
}

void ChromiumBrowser::start(const std::function<void(std::optional<int>)>& on_exit) {
  pipe_.start([this](std::string_view method, const json::object& params,
                     const std::string& session) { on_event(method, params, session); },
              [this, on_exit] {
                // Set first, so that the destructor does not wait again for a pid that is already
                // collected.
                reaped_ = true;
                on_exit(reap_browser(process_.pid, 5));
              });
  // Without this the browser sends no `Target.targetCreated` events, and popups would go
  // unnoticed.
  pipe_.send("Target.setDiscoverTargets", {{"discover", true}});
}

void ChromiumBrowser::disown(SessionOwner* owner) {
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second == owner; });
  std::erase_if(targets_, [&](const auto& entry) { return entry.second == owner; });
}

void ChromiumBrowser::close() {
  if (pipe_.open()) pipe_.send("Browser.close");
}

void ChromiumBrowser::on_event(std::string_view method, const json::object& params, const std::string& session) {
  if (!session.empty()) {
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
  } else if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    const std::string target = text_of(params, "targetId");
    if (const auto owner = targets_.find(target); owner != targets_.end()) {
      SessionOwner* gone = owner->second;
      // Erased before the call, because the owner may call `disown`, which removes entries from
      // the same map.
      targets_.erase(owner);
      gone->on_target_gone(target);
    }
  }
}

}  // namespace nuvro::linux_platform
