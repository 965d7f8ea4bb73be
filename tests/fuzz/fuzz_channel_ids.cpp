// Channel arguments, data ids and the channel fetch: the first line is a channel argument, each
// following line a "Bexil-Channel-Id" value to fetch with. A fetch finds data only under the id it
// was stored with, and only once.
#include <cstdlib>

#include "base/text.hpp"
#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/routing.hpp"
#include "content/scheme_exchange.hpp"
#include "fuzz_input.hpp"
#include "support/fake_shell.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(channel_ids) {
  static const auto shell = testing::make_test_shell();
  ChannelDataStore& queue = shell->main->channel_data;
  auto [argument, rest] = fuzzing::first_line(fuzzing::as_text(data, size));
  if (auto id = parse_channel_argument(argument)) {
    if (!argument.starts_with("__CHANNEL__:")) std::abort();
  }
  const std::uint32_t stored = *queue.put(0, "https://app.nuvro.com", JsonText{"[7]"});
  bool taken = false;
  while (!rest.empty()) {
    auto [value, after] = fuzzing::first_line(rest);
    rest = after;
    BridgeCall call;
    call.cmd = std::string(fetch_channel_data_command);
    call.url = *WebAddress::parse("https://app.nuvro.com");
    call.origin = "https://app.nuvro.com";
    call.document = shell->main;
    call.invoke_key = "HelloWorldHelloWorld";
    if (fits_header_map(channel_id_header, value)) call.headers.insert(channel_id_header, value);
    // The header map trims the value's surrounding spaces, as HTTP does.
    const auto header = call.headers.find(channel_id_header);
    const auto parsed = header == call.headers.end() ? std::nullopt : parse_decimal_u32(header->value());
    shell->router().route(std::move(call), OneShot<CallAnswer>([&](CallAnswer answer) {
                            const bool found = answer.json == "[7]";
                            if (found && (taken || !parsed || *parsed != stored)) std::abort();
                            taken = taken || found;
                          }));
  }
  if (!taken) (void)queue.take("https://app.nuvro.com", stored);
  return 0;
}
