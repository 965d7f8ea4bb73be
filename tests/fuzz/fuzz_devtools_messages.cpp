// The DevTools pipe reading whatever a browser writes: NUL-separated messages of any shape. Three
// commands wait for replies; each gets at most one, and nothing the browser writes ends the pipe
// but its closing.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/linux/browser/devtools_pipe.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(devtools_messages) {
  int commands[2], messages[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, messages) != 0)
    std::abort();
  // The socket's buffer takes the whole input at once (inputs are kept below its size).
  const int buffer = 1 << 20;
  setsockopt(messages[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  boost::asio::io_context io;
  std::ostringstream log;
  StreamDiagnostics diagnostics(log);
  bool closed = false;
  {
    linux_platform::DevToolsPipe pipe(io, commands[0], messages[0], diagnostics);
    pipe.start([](std::string_view, const boost::json::object&, const std::string&) {},
               [&](const std::string&) { closed = true; });
    int replies[3] = {0, 0, 0};
    for (int& count : replies)
      pipe.send("Test.command", {}, {}, [&count](const Result<boost::json::object>&) { ++count; });
    std::size_t written = 0;
    while (written < size) {
      const ssize_t n = write(messages[1], data + written, size - written);
      if (n <= 0) std::abort();
      written += static_cast<std::size_t>(n);
    }
    close(messages[1]);
    while (!closed) io.run_one();
    for (int count : replies)
      if (count != 1) std::abort();  // each failed or answered, once, by the end
  }
  close(commands[1]);
  return 0;
}
