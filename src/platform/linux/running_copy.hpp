#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "base/result.hpp"

namespace nuvro::linux_platform {

// Chromium lets one browser process use a data folder, so a second start on a folder that a
// running copy of Nuvro uses hands over to it: the running copy listens on a socket in the data
// folder, and the second start asks it to bring its windows forward and ends.
inline constexpr const char* running_copy_socket_name = "nuvro.socket";

// A second start's side: asks the copy listening in `data_folder` to bring its windows forward;
// true once it said it did. A socket nobody listens on (the copy ended without removing it) is
// removed; a copy that does not answer within `wait` is taken for none.
bool hand_over_to_running_copy(const std::string& data_folder,
                               std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

// The running copy's side: listens in `data_folder` until it goes (the socket goes with it), for
// the owner only (the socket is the owner's alone, and a caller of another user is refused), and
// runs `bring_forward` on the loop's thread for each hand-over.
class RunningCopyListener {
 public:
  static Result<std::unique_ptr<RunningCopyListener>> listen(boost::asio::io_context& io,
                                                             const std::string& data_folder,
                                                             std::function<void()> bring_forward);
  ~RunningCopyListener();
  RunningCopyListener(const RunningCopyListener&) = delete;
  RunningCopyListener& operator=(const RunningCopyListener&) = delete;

 private:
  RunningCopyListener(boost::asio::io_context& io, std::string path, std::function<void()> bring_forward);
  void accept_next();

  boost::asio::local::stream_protocol::acceptor acceptor_;
  std::string path_;
  std::function<void()> bring_forward_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nuvro::linux_platform
