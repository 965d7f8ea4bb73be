#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>

#include "platform/linux/browser/browser_process.hpp"
#include "platform/linux/browser/devtools_pipe.hpp"

namespace nuvro::linux_platform {

// Receives the protocol events of the sessions it owns.
class SessionOwner {
 public:
  virtual ~SessionOwner() = default;
  virtual void on_session_event(std::string_view method, const boost::json::object& params,
                                const std::string& session) = 0;
  // The target behind the session is gone (its window closed).
  virtual void on_target_gone(const std::string& target_id) = 0;
  // The target's renderer ended (crashed or was killed), with Chromium's status text.
  virtual void on_target_crashed(const std::string& target_id, const std::string& status) = 0;
};

// How a browser's run ended: the process's exit status (nothing when it had to be killed), and
// why its connection ended.
struct BrowserExit {
  std::optional<int> status;
  std::string reason;
};

// One browser process for one data folder, reached over its debugging pipe. Routes each event
// to the owner of its session and closes popup pages that still appear.
class ChromiumBrowser {
 public:
  ChromiumBrowser(boost::asio::io_context& io, BrowserProcess process, bool headless, Diagnostics& diagnostics);
  ~ChromiumBrowser();

  // Starts reading; `on_exit` runs once when the connection is gone and the process has ended
  // (it is given a few seconds, then its process group is ended).
  void start(std::function<void(const BrowserExit&)> on_exit);

  DevToolsPipe& pipe() { return pipe_; }
  bool headless() const { return headless_; }

  void route(const std::string& session, SessionOwner* owner) { sessions_[session] = owner; }
  void unroute(const std::string& session) { sessions_.erase(session); }
  void own_target(const std::string& target_id, SessionOwner* owner) { targets_[target_id] = owner; }
  void disown(SessionOwner* owner);

  // Asks the browser to close; the pipe's end follows.
  void close();
  // Ends the browser and its helpers at once.
  void kill();

 private:
  void on_event(std::string_view method, const boost::json::object& params, const std::string& session);
  void await_exit(const std::string& reason, std::chrono::steady_clock::time_point deadline);

  BrowserProcess process_;
  Diagnostics& diagnostics_;
  DevToolsPipe pipe_;
  boost::asio::steady_timer exit_timer_;
  std::function<void(const BrowserExit&)> on_exit_;
  bool headless_;
  bool reaped_ = false;
  std::map<std::string, SessionOwner*> sessions_;
  std::map<std::string, SessionOwner*> targets_;
};

}  // namespace nuvro::linux_platform
