// A test build of the program, never shipped: it opens the log as a run does, so that crash dumps
// are kept, then crashes as NUVRO_CRASH says: "null" (the default) writes through a null pointer,
// "stack-overflow" recurses until the stack is gone, "worker-exception" throws on a thread of its
// own and catches nothing, "two-threads" faults on two threads at once.
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "config/shell_config.hpp"
#include "main/program_log.hpp"
#include "shell/native_platform.hpp"

namespace nuvro {
namespace {

[[gnu::noinline]] void write_through_null() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// Deeper and deeper, each call with a page of its own, until the stack is gone (`bottom` is never
// reached: it only keeps the compiler from calling the recursion endless).
[[gnu::noinline]] int deeper(int depth, const volatile int& bottom) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == bottom) return page[0];
  return deeper(depth + 1, bottom) + page[0];
}

[[noreturn]] void crash_on_purpose(StartupPlatform& platform) {
  const char* chosen = std::getenv("NUVRO_CRASH");
  const std::string_view kind = chosen ? chosen : "null";
  if (auto built = build_shell_config(platform.icon_source())) {
    open_program_log(platform, built->config.name, built->config.version, built->config.identifier);
    platform.diagnostics().log_line("crashing on purpose (a test build): " + std::string(kind));
  }
  if (kind == "stack-overflow") {
    static volatile int bottom = -1;
    std::exit(deeper(0, bottom));
  } else if (kind == "worker-exception") {
    std::thread([] { throw std::runtime_error("thrown on purpose"); }).join();
  } else if (kind == "two-threads") {
    // Two threads fault at the same moment; the main thread waits for them.
    std::thread first(write_through_null), second(write_through_null);
    first.join();
    second.join();
  } else {
    write_through_null();
  }
  std::abort();
}

}  // namespace
}  // namespace nuvro

int main() {
  auto platform = nuvro::make_native_platform();
  nuvro::crash_on_purpose(*platform);
}
