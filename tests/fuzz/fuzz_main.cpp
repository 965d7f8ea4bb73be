// The fuzzing program: one binary for every target, which runs the target it is started as
// (fuzz_NAME, a link to this program), so that the instrumented code is linked once.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"

namespace nuvro::fuzzing {
namespace {

std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> registered;
  return registered;
}

Target chosen = nullptr;

}  // namespace

bool register_target(const char* name, Target target) {
  targets().emplace(name, target);
  return true;
}

}  // namespace nuvro::fuzzing

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace nuvro::fuzzing;
  std::string_view program = *argc > 0 ? (*argv)[0] : "";
  program.remove_prefix(program.find_last_of('/') + 1);
  if (program.starts_with("fuzz_")) {
    if (auto found = targets().find(std::string(program.substr(5))); found != targets().end()) chosen = found->second;
  }
  if (!chosen) {
    std::fprintf(stderr, "%.*s: start this program as fuzz_TARGET (a link to it); the targets are:\n",
                 static_cast<int>(program.size()), program.data());
    for (const auto& [name, target] : targets()) std::fprintf(stderr, "  fuzz_%s\n", name.c_str());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return nuvro::fuzzing::chosen(data, size);
}
