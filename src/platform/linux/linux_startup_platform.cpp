/*
 * Gives the program its start-up services from glibc and the files under /proc/self. The
 * constructor only stores the run loop factory and sets a heap threshold; the factory is first
 * called by create_run_loop, so no loop exists before that. Work that needs its own stack size
 * goes through run_on_thread, which blocks its caller until the work has returned.
 */
#include "platform/linux/linux_startup_platform.hpp"

#include <malloc.h>

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/linux/browser/runtime_discovery.hpp"
#include "platform/linux/diagnostics/start_facts.hpp"
#include "platform/linux/user_folders.hpp"

namespace nuvro::linux_platform {

LinuxStartupPlatform::LinuxStartupPlatform(RunLoopFactory make_run_loop) : make_run_loop_(std::move(make_run_loop)) {
  // Large blocks (a page's big call, its answer, the DevTools messages that carry them) come from
  // the system and go back to it when they are freed. By default glibc raises this threshold to
  // the largest block freed so far, after which such blocks stay in the heap for the rest of the
  // run.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

// The kernel's limit is 16 bytes with the closing NUL. A longer name would make pthread_setname_np
// fail and leave the old one, so "scheme-handler-pool" is cut to "scheme-handler-". The copy also
// supplies the NUL that a string_view need not have.
void name_current_thread(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

void LinuxStartupPlatform::fill_random(std::span<std::uint8_t, 16> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill less than was asked for or be interrupted by a signal, so the loop goes
    // on from the first unfilled byte.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0)
      filled += static_cast<std::size_t>(got);
    else if (errno != EINTR)
      std::abort();  // the kernel's random source does not fail
  }
}

// The job lives on this stack frame and the thread gets a bare pointer to it, which holds only
// because every path that starts the thread also joins it before returning. False means that the
// work never ran.
bool LinuxStartupPlatform::run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) {
  struct Job {
    std::string name;
    std::function<void()> work;
  } job{std::string(name), std::move(work)};

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  const int created = sized ? pthread_create(
                                  &thread, &attributes,
                                  [](void* argument) -> void* {
                                    auto* job = static_cast<Job*>(argument);
                                    name_current_thread(job->name);
                                    job->work();
                                    return nullptr;
                                  },
                                  &job)
                            : -1;
  pthread_attr_destroy(&attributes);
  if (created != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::vector<std::string> LinuxStartupPlatform::command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends with a NUL: "app\0-v\0" gives "app" and "-v", and the last NUL adds no
  // empty argument. An unreadable file gives an empty list.
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    arguments.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string> LinuxStartupPlatform::executable_folder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return executable.parent_path().string();
}

// The copies supply the closing NULs that setenv needs; the 1 replaces a value already set.
Status<std::string> LinuxStartupPlatform::set_environment(std::string_view name, std::string_view value) {
  if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
    return Failure{std::string(std::strerror(errno))};
  return Done{};
}

Result<std::string> LinuxStartupPlatform::local_app_data() { return local_app_data_folder(read_environment); }


StartFacts LinuxStartupPlatform::start_facts(std::string_view) { return linux_start_facts(); }

Result<std::unique_ptr<RunLoop>, ShellError> LinuxStartupPlatform::create_run_loop(WindowServices services) {
  return make_run_loop_(std::move(services));
}

}  // namespace nuvro::linux_platform
