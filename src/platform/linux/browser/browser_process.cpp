#include "platform/linux/browser/browser_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

namespace nuvro::linux_platform {

namespace {

// "browser.log" in the data folder, truncated; never through a link placed there.
int open_log(const std::string& data_folder) {
  const int folder = open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const int log = openat(folder, "browser.log", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  close(folder);
  return log;
}

}  // namespace

Result<BrowserProcess> launch_browser(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::string& data_folder) {
  int commands[2], messages[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return Failure{std::string("pipe: ") + std::strerror(errno)};
  if (pipe2(messages, O_CLOEXEC) != 0) {
    close(commands[0]), close(commands[1]);
    return Failure{std::string("pipe: ") + std::strerror(errno)};
  }
  const int log = open_log(data_folder);

  std::vector<std::string> argv_text{executable};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on. A process group of its own, so that the
    // browser and its helpers can be ended together; the default disposition of SIGPIPE, which
    // the shell ignores. Move the pipe ends above 4 first so that placing them on 3 and 4 cannot
    // overwrite one another.
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    const int in = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
    const int out = fcntl(messages[1], F_DUPFD_CLOEXEC, 10);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int sink = log >= 0 ? log : null_fd;
    dup2(null_fd, 0);
    dup2(sink, 1);
    dup2(sink, 2);
    dup2(in, 3);
    dup2(out, 4);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  close(commands[0]);
  close(messages[1]);
  if (log >= 0) close(log);
  if (pid > 0) setpgid(pid, pid);  // whichever of the two runs first
  if (pid < 0) {
    close(commands[1]), close(messages[0]);
    return Failure{std::string("fork: ") + std::strerror(errno)};
  }
  return BrowserProcess{pid, commands[1], messages[0]};
}

std::optional<int> exit_status_now(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return status;
  return std::nullopt;
}

void kill_browser(pid_t pid) {
  if (pid > 0) kill(-pid, SIGKILL);
}

std::optional<int> reap_browser(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      kill_browser(pid);  // helpers that outlived the browser
      return status;
    }
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_browser(pid);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

std::string describe_exit(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::vector<std::string> split_arguments(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

}  // namespace nuvro::linux_platform
