#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/json/object.hpp>

#include "shell/result.hpp"

namespace nuvro::linux_platform {

// A DevTools protocol connection over the browser's debugging pipe: NUL-terminated JSON
// messages, written to the browser's descriptor 3 and read from its descriptor 4. Commands are
// answered by id; events carry the session they belong to (empty for the browser itself).
class DevToolsPipe {
 public:
  using Reply = std::function<void(Result<boost::json::object>)>;
  using EventHandler =
      std::function<void(std::string_view method, const boost::json::object& params, const std::string& session)>;

  DevToolsPipe(boost::asio::io_context& io, int to_browser, int from_browser);

  // Starts reading; `on_closed` runs once when the browser's end of the pipe is gone.
  void start(EventHandler on_event, std::function<void()> on_closed);
  void send(std::string_view method, boost::json::object params = {}, const std::string& session = {},
            Reply reply = {});
  bool open() const { return open_; }
  void close();

 private:
  void read_more();
  void write_next();
  void dispatch(std::string_view message);
  void fail_pending();

  boost::asio::posix::stream_descriptor writer_;
  boost::asio::posix::stream_descriptor reader_;
  EventHandler on_event_;
  std::function<void()> on_closed_;
  std::vector<char> read_buffer_;
  std::string partial_;
  std::deque<std::string> outgoing_;
  std::map<std::int64_t, Reply> pending_;
  std::int64_t next_id_ = 1;
  bool open_ = true;
  bool writing_ = false;
};

}  // namespace nuvro::linux_platform
