/*
 * Implements both ends of the hand-over between two starts on one data folder, over a Unix socket
 * in that folder. The second start connects, sends the request and blocks until the answer or its
 * deadline; the running copy accepts on its io_context, runs its callback and then answers. Both
 * ends reach the socket through an open descriptor of the folder, and both check the other
 * process's user before they act on what it says.
 */
#include "platform/linux/running_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace nuvro::linux_platform {
namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

// The newline ends the request for the listener, which reads up to it; the caller instead counts
// the answer's six bytes.
constexpr std::string_view request = "show\n";
constexpr std::string_view answer = "shown\n";

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  // Hands the descriptor to a new owner; the -1 left behind keeps the destructor from closing it.
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// The socket's address through the data folder's open descriptor, so that a long folder name fits
// the few bytes a socket address holds.
sockaddr_un socket_address(const Descriptor& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // With the folder open as descriptor 7 the path is "/proc/self/fd/7/nuvro.socket", 28 bytes
  // however long the folder's name is. It resolves only while `folder` stays open, so the
  // descriptor must outlive the bind or connect that uses the address.
  const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + running_copy_socket_name;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

// The other end is a process of this user.
bool peer_is_this_user(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel records these credentials itself, so the other process cannot state a user of its
  // choice.
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

}  // namespace

bool hand_over_to_running_copy(const std::string& data_folder, std::chrono::milliseconds wait) {
  const Descriptor folder(::open(data_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  const sockaddr_un address = socket_address(folder);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Refused means that the socket's file is there without a listener. Other errors, such as a
    // missing file, leave the folder as it is.
    if (errno == ECONNREFUSED) ::unlinkat(folder.get(), running_copy_socket_name, 0);  // nobody listens
    return false;
  }
  if (!peer_is_this_user(socket.get())) return false;
  // MSG_NOSIGNAL turns a peer that has already closed into an error here; without it SIGPIPE would
  // end this process.
  if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return false;
  std::string received;
  // One deadline covers the whole exchange: each poll gets only the time still left, so an answer
  // arriving in pieces cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (received.size() < answer.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{socket.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char bytes[16];
    const ssize_t read = ::recv(socket.get(), bytes, sizeof bytes, 0);
    if (read < 0 && errno == EINTR) continue;
    // Zero bytes mean that the other copy closed the connection without answering, as it does for
    // a request it refuses.
    if (read <= 0) return false;
    received.append(bytes, static_cast<std::size_t>(read));
  }
  return received == answer;
}

Result<std::unique_ptr<RunningCopyListener>> RunningCopyListener::listen(asio::io_context& io,
                                                                        const std::string& data_folder,
                                                                        std::function<void()> bring_forward) {
  const Descriptor folder(::open(data_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Failure{data_folder + ": " + std::strerror(errno)};
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return Failure{std::string("no socket: ") + std::strerror(errno)};
  const sockaddr_un address = socket_address(folder);
  // Kept as a lambda because it may run twice: once at first, and again after a stale socket has
  // been removed.
  const auto bind = [&] { return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); };
  // The browser of this folder is this copy's: a socket left there by a copy that ended is stale.
  if (bind() != 0 && (errno != EADDRINUSE || ::unlinkat(folder.get(), running_copy_socket_name, 0) != 0 || bind() != 0))
    return Failure{data_folder + "/" + running_copy_socket_name + ": " + std::strerror(errno)};
  // The mode is narrowed before listen, so no connection can be accepted while the file still has
  // the mode that the umask gave it.
  if (::fchmodat(folder.get(), running_copy_socket_name, S_IRUSR | S_IWUSR, 0) != 0 || ::listen(socket.get(), 8) != 0) {
    // Kept before the clean-up, since unlinkat may change errno.
    const std::string why = std::strerror(errno);
    ::unlinkat(folder.get(), running_copy_socket_name, 0);
    return Failure{data_folder + "/" + running_copy_socket_name + ": " + why};
  }
  // The constructor is private, out of make_unique's reach. From here on the listener's destructor
  // removes the socket file.
  std::unique_ptr<RunningCopyListener> listener(
      new RunningCopyListener(io, data_folder + "/" + running_copy_socket_name, std::move(bring_forward)));
  boost::system::error_code error;
  listener->acceptor_.assign(local(), socket.release(), error);
  if (error) return Failure{error.message()};
  listener->accept_next();
  return listener;
}

RunningCopyListener::RunningCopyListener(asio::io_context& io, std::string path, std::function<void()> bring_forward)
    : acceptor_(io), path_(std::move(path)), bring_forward_(std::move(bring_forward)) {}

// Closing the acceptor cancels the pending accept, but its handler still runs later on the
// io_context. The flag goes down first so that such a handler leaves without touching this object.
RunningCopyListener::~RunningCopyListener() {
  *alive_ = false;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  ::unlink(path_.c_str());
}

void RunningCopyListener::accept_next() {
  acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](boost::system::error_code error,
                                                                     local::socket accepted) {
    const auto live = alive.lock();
    if (!live || !*live || error == asio::error::operation_aborted) return;
    if (!error && peer_is_this_user(accepted.native_handle())) {
      // The handlers share the socket and the text, which the asynchronous calls use after this
      // function has returned; the connection closes when the last handler lets go of them.
      auto connection = std::make_shared<local::socket>(std::move(accepted));
      auto received = std::make_shared<std::string>();
      // The buffer takes at most 64 bytes: a caller that sends that many without a newline gets a
      // read error and is dropped.
      asio::async_read_until(*connection, asio::dynamic_buffer(*received, 64), '\n',
                             [this, alive, connection, received](boost::system::error_code read_error, std::size_t) {
                               const auto still = alive.lock();
                               if (!still || !*still || read_error || *received != request) return;
                               // Runs before the answer is sent, because the second start takes
                               // the answer as proof that the windows were shown.
                               bring_forward_();
                               asio::async_write(*connection, asio::buffer(answer),
                                                 [connection](boost::system::error_code, std::size_t) {});
                             });
    }
    // Started again from the handler, also after a refused caller, so one accept is pending at a
    // time while earlier connections are still being read.
    accept_next();
  });
}

}  // namespace nuvro::linux_platform
