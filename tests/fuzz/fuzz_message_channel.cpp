// A page's message over the message channel: the first line is the sending document's address
// (a leading "!" marks an opaque origin), the rest the message text. The answer, if any, runs in
// the sending document only, once.
#include <cstdlib>

#include "bridge/message_channel.hpp"
#include "fuzz_input.hpp"
#include "support/fake_shell.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(message_channel) {
  static const auto shell = testing::make_test_shell();
  static const auto top = shell->main;
  auto [address, text] = fuzzing::first_line(fuzzing::as_text(data, size));
  const bool opaque = address.starts_with('!');
  if (opaque) address.remove_prefix(1);

  auto document = std::make_shared<testing::RecordingWebView>("main");
  document->script_limit = 4096;  // small limits, so that answers too large for them are made too
  document->response_limit = 2048;
  handle_page_message(shell->router(), document,
                      PageMessage{std::string(text), std::string(address),
                                  opaque ? std::optional<std::string>("null") : std::nullopt});
  shell->take_log();
  if (!top->scripts.empty() || document->scripts.size() > 1) std::abort();
  for (const std::string& script : document->scripts)
    if (script.size() > document->script_limit && !script.starts_with("console.error(")) std::abort();
  return 0;
}
