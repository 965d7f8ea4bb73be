// The os-release reader of the log's start line: any file text gives a description, never a fault.
#include "fuzz_input.hpp"
#include "platform/linux/diagnostics/start_facts.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(os_release) {
  const std::string_view text = fuzzing::as_text(data, size);
  (void)linux_platform::operating_system_description(text, text.substr(0, text.size() / 4));
  return 0;
}
