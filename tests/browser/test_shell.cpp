// The Nuvro program with a test grant set and a "test" command group: test code only, so that the
// browser tests can drive every path of the bridge that the program's empty grant set refuses.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <boost/json/serialize.hpp>

#include "bridge/channels.hpp"
#include "config/url_pattern.hpp"
#include "main/startup.hpp"
#include "platform/linux/linux_run_loop.hpp"
#include "platform/linux/linux_startup_platform.hpp"
#include "shell/native_platform.hpp"

namespace nuvro {
namespace {
namespace json = boost::json;

// test|echo    answers with the call's body (JSON or raw)
// test|sized   {kind: "json"|"raw"|"number", size} answers with a body of exactly `size` bytes
// test|later   {delay, value} answers from another thread after `delay` ms
// test|channel {channel: "__CHANNEL__:<id>", count, size, raw} sends `count` messages (JSON, or raw
//              bytes of `size`), then ends
// test|fail    {message} answers with that failure
// test|text    {json} answers with that text as the JSON answer, as it is (line breaks and all)
class TestGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "test"; }

  CallHandling handle_group_call(DispatchedCall& call) override {
    const json::value* body = std::get_if<json::value>(&call.body);
    const json::object args = body && body->is_object() ? body->as_object() : json::object{};
    const auto number = [&](std::string_view key) {
      const json::value* v = args.if_contains(key);
      return v && v->is_int64() ? v->get_int64() : std::int64_t{0};
    };
    if (call.command == "echo") {
      if (body)
        call.resolve_json(json::serialize(*body));
      else
        call.resolve_raw(std::get<std::vector<std::uint8_t>>(call.body));
    } else if (call.command == "sized") {
      const auto size = static_cast<std::size_t>(number("size"));
      const json::value* kind = args.if_contains("kind");
      const std::string_view what = kind && kind->is_string() ? std::string_view(kind->get_string()) : "json";
      if (what == "raw")
        call.resolve_raw(std::vector<std::uint8_t>(size, 7));
      else if (what == "number")
        call.resolve_json(std::string(size, '4'));
      else
        call.resolve_json("{\"d\":\"" + std::string(size > 8 ? size - 8 : 0, 'x') + "\"}");
    } else if (call.command == "later") {
      std::thread([answer = std::move(call.answer), delay = number("delay"),
                   value = json::serialize(args.contains("value") ? args.at("value") : json::value())]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::move(answer).respond(CallAnswer::success(value));
      }).detach();
    } else if (call.command == "channel") {
      const json::value* text = args.if_contains("channel");
      auto id = parse_channel_argument(text && text->is_string() ? std::string_view(text->get_string()) : "");
      if (!id) {
        call.reject(id.error());
        return CallHandling::handled;
      }
      Status<std::string> sent = Done{};
      {
        OrderedChannel channel(call.document, call.origin, *id);
        const json::value* raw = args.if_contains("raw");
        for (std::int64_t i = 0; i < number("count") && sent; ++i) {
          if (raw && raw->is_bool() && raw->get_bool())
            sent = channel.send(
                std::vector<std::uint8_t>(static_cast<std::size_t>(number("size")), static_cast<std::uint8_t>(i)));
          else
            sent = channel.send(
                JsonText{json::serialize(json::value{{"i", i}, {"pad", std::string(number("size"), 'p')}})});
        }
      }
      if (sent)
        call.resolve_json("null");
      else
        call.reject(sent.error());
    } else if (call.command == "text") {
      const json::value* text = args.if_contains("json");
      call.resolve_json(text && text->is_string() ? std::string(text->get_string()) : "null");
    } else if (call.command == "fail") {
      const json::value* message = args.if_contains("message");
      call.reject(message && message->is_string() ? std::string_view(message->get_string()) : "failed");
    } else {
      return CallHandling::not_handled;
    }
    return CallHandling::handled;
  }
};

Result<BuiltConfiguration> test_configuration(const IconSource* icons) {
  auto built = build_shell_config(icons);
  if (!built) return built;
  auto remote = UrlPattern::compile("https://app.nuvro.com/*");
  const GrantEntry from_app{
      RemoteOriginRule{std::make_shared<const UrlPattern>(std::move(*remote))}, {"main"}, {}, std::nullopt};
  const GrantEntry from_local{LocalOriginRule{}, {"main"}, {}, std::nullopt};
  for (const char* command : {"plugin:test|echo", "plugin:test|sized", "plugin:test|later", "plugin:test|channel",
                              "plugin:test|fail", "plugin:test|text", "plugin:test|unknown", "plugin:event|listen",
                              "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"})
    built->grants.allowed[command] = {from_app, from_local};
  // Allowed and denied at once: the deny entry wins.
  built->grants.allowed["plugin:test|echo2"] = {from_app};
  built->grants.denied["plugin:test|echo2"] = {from_app};
  if (const char* freeze = std::getenv("NUVRO_TEST_FREEZE_PROTOTYPE"); freeze && std::string_view(freeze) == "1")
    built->config.security.freezePrototype = true;
  return built;
}

// The layer's waits, shortened for the tests of a browser that does not answer or does not close:
// NUVRO_TEST_START_DEADLINE_MS and NUVRO_TEST_STOP_GRACE_MS.
linux_platform::LoopTimings test_timings() {
  linux_platform::LoopTimings timings;
  if (const char* start = std::getenv("NUVRO_TEST_START_DEADLINE_MS"))
    timings.start_deadline = std::chrono::milliseconds(std::atoll(start));
  if (const char* grace = std::getenv("NUVRO_TEST_STOP_GRACE_MS"))
    timings.stop_grace = std::chrono::milliseconds(std::atoll(grace));
  return timings;
}

}  // namespace
}  // namespace nuvro

int main() {
  using namespace nuvro;
  linux_platform::name_current_thread("main");
  linux_platform::LinuxStartupPlatform platform(
      [](WindowServices services) -> Result<std::unique_ptr<RunLoop>, ShellError> {
        return std::unique_ptr<RunLoop>(std::make_unique<linux_platform::LinuxRunLoop>(
            std::move(services), linux_platform::read_environment, test_timings()));
      });
  end_process(run_program(platform, test_configuration, {std::make_shared<TestGroup>()}));
}
