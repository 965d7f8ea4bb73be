#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/json/object.hpp>

#include "base/diagnostics.hpp"
#include "base/result.hpp"

namespace nuvro::linux_platform {

// A DevTools protocol connection over the browser's debugging pipe: NUL-terminated JSON
// messages, written to the browser's descriptor 3 and read from its descriptor 4. Commands are
// answered by id; events carry the session they belong to (empty for the browser itself).
//
// The browser is outside input: a message that is not a protocol message is ignored (and the
// first one logged); no message may grow past `longest_message`; a command that the browser
// would not take (Chromium drops the connection at 100 MiB) is not sent, and its reply fails.
class DevToolsPipe {
 public:
  // The room a message kept once it is handled, at most; a larger one's is let go.
  static constexpr std::size_t kept_room = 1 << 20;
  static constexpr std::size_t longest_command = 100 * 1024 * 1024 - 64 * 1024;
  // A paused request carries its body twice (as text and base64), so this bounds request bodies
  // at about 100 MB.
  static constexpr std::size_t longest_message = std::size_t{256} * 1024 * 1024;
  // The event raised, on the message's session, in place of a message over `longest_message`:
  // params {"method": the message's method, "requestId": its request id, "url": its address}, as far as they could
  // be read from its start.
  static constexpr std::string_view oversized_event = "Nuvro.oversizedMessage";

  using Reply = std::function<void(Result<boost::json::object>)>;
  using EventHandler =
      std::function<void(std::string_view method, const boost::json::object& params, const std::string& session)>;

  DevToolsPipe(boost::asio::io_context& io, int to_browser, int from_browser, Diagnostics& diagnostics);

  // Starts reading; `on_closed` runs once when the connection is gone (the browser closed its
  // end, or writing to it failed), with what happened.
  void start(EventHandler on_event, std::function<void(const std::string& reason)> on_closed);
  void send(std::string_view method, boost::json::object params = {}, const std::string& session = {},
            Reply reply = {});
  bool open() const { return open_; }
  void close();

 private:
  void read_more();
  void take_bytes(const char* data, std::size_t size);
  void write_next();
  void dispatch(std::string& text);  // a large text is let go before the message is handled
  void dispatch_oversized();
  void closed(const std::string& reason);
  void fail_pending(const std::string& reason);
  void misfit(std::string_view what);

  boost::asio::posix::stream_descriptor writer_;
  boost::asio::posix::stream_descriptor reader_;
  Diagnostics& diagnostics_;
  EventHandler on_event_;
  std::function<void(const std::string&)> on_closed_;
  std::vector<char> read_buffer_;
  std::string partial_;    // the message read so far
  bool skipping_ = false;  // the message is over `longest_message`: only its start and end are kept
  std::string skipped_tail_;
  std::deque<std::string> outgoing_;
  std::string being_written_;  // what the write under way carries: the messages queued, together
  std::map<std::int64_t, Reply> pending_;
  std::int64_t next_id_ = 1;
  bool open_ = true;
  bool writing_ = false;
  bool misfit_logged_ = false;
};

}  // namespace nuvro::linux_platform
