// Routing of a parsed call under a grant set with local and remote rules and URL patterns: the
// first line is the command, the second the page's address, the third the presented key ("*"
// for the right one), then "Name: value" headers and a JSON body. Each call is answered at most
// once; channel data set aside for one origin never goes to another.
#include <cstdlib>

#include <boost/json/parse.hpp>

#include "bridge/routing.hpp"
#include "config/url_pattern.hpp"
#include "content/scheme_exchange.hpp"
#include "fuzz_input.hpp"
#include "support/fake_shell.hpp"

using namespace nuvro;

namespace {

std::unique_ptr<testing::TestShell> make_shell() {
  GrantSet grants;
  auto pattern = UrlPattern::compile("https://*.nuvro.com/app/:id/*");
  const GrantEntry remote{
      RemoteOriginRule{std::make_shared<const UrlPattern>(std::move(*pattern))}, {"main"}, {}, std::nullopt};
  const GrantEntry local{LocalOriginRule{}, {"m*"}, {"main"}, std::nullopt};
  grants.allowed["plugin:event|listen"] = {remote, local};
  grants.allowed["plugin:window|title"] = {local};
  grants.denied["plugin:window|title"] = {remote};
  grants.allowed["plain"] = {remote};
  return testing::make_test_shell(std::move(grants));
}

}  // namespace

NUVRO_FUZZ_TARGET(routing) {
  static const auto shell = make_shell();
  ChannelDataStore& queue = shell->main->channel_data;
  std::string_view rest = fuzzing::as_text(data, size);
  auto [command, after_command] = fuzzing::first_line(rest);
  auto [address, after_address] = fuzzing::first_line(after_command);
  auto [key, after_key] = fuzzing::first_line(after_address);
  const auto request = fuzzing::read_request("POST x\n" + std::string(after_key));

  BridgeCall call;
  call.cmd = std::string(command);
  call.url = WebAddress::parse(address).value_or(WebAddress{});
  call.origin = origin_of(address);
  call.document = shell->main;
  call.invoke_key = key == "*" ? "HelloWorldHelloWorld" : std::string(key);
  for (const auto& [name, value] : request.headers)
    if (fits_header_map(name, value)) call.headers.insert(name, value);
  boost::system::error_code error;
  auto body = boost::json::parse(request.body, error);
  call.body = error ? boost::json::value(nullptr) : std::move(body);

  // Data set aside for another origin: never handed to this call.
  const std::uint32_t other = *queue.put(0, "https://elsewhere.example", JsonText{"\"not yours\""});
  const std::string origin = call.origin;
  int answers = 0;
  shell->router().route(std::move(call), OneShot<CallAnswer>([&](CallAnswer answer) {
                          ++answers;
                          if (answer.json == "\"not yours\"" && origin != "https://elsewhere.example") std::abort();
                        }));
  shell->take_log();
  if (answers > 1) std::abort();
  (void)queue.take("https://elsewhere.example", other);
  return 0;
}
