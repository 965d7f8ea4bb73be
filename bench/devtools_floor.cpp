// The floor the shell's bridge is measured against (bench/floor_e2e.py): Chromium driven over the
// same DevTools pipe, with the same flags, by the shell's own pipe code, doing the least a call
// needs. A page binding "floorIpc" posts {id, size}; it is answered by one Runtime.evaluate of
// window.__floorAnswer(id, <a JSON object of `size` bytes, or {"n":1}>). A request to
// http://ipc.localhost/<size> is answered by one Fetch.fulfillRequest with such a body.
//
//   nuvro_devtools_floor CHROMIUM DATA_FOLDER URL [BROWSER ARGUMENT...]
//
// Runs until it is told to stop (SIGTERM, SIGINT), then closes the browser.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>

#include "base/program_diagnostics.hpp"
#include "platform/linux/browser/browser_process.hpp"
#include "platform/linux/browser/devtools_json.hpp"
#include "platform/linux/browser/devtools_pipe.hpp"
#include "platform/linux/web_view/base64.hpp"

namespace json = boost::json;
using namespace nuvro;
using namespace nuvro::linux_platform;
using namespace nuvro::linux_platform::devtools;

namespace {

std::string answer_of(std::int64_t size) {
  if (size <= 8) return "{\"n\":1}";
  return "{\"d\":\"" + std::string(static_cast<std::size_t>(size - 8), 'x') + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: nuvro_devtools_floor CHROMIUM DATA_FOLDER URL [BROWSER ARGUMENT...]\n";
    return 2;
  }
  const std::string data_folder = argv[2], url = argv[3];
  std::vector<std::string> arguments{"--remote-debugging-pipe", "--user-data-dir=" + data_folder};
  for (int at = 4; at < argc; ++at) arguments.emplace_back(argv[at]);
  auto browser = launch_browser(argv[1], arguments, data_folder);
  if (!browser) {
    std::cerr << "nuvro_devtools_floor: " << browser.error() << "\n";
    return 1;
  }
  boost::asio::io_context io;
  ProgramDiagnostics diagnostics(std::cerr);
  DevToolsPipe pipe(io, browser->to_browser, browser->from_browser, diagnostics);
  std::string session;
  pipe.start(
      [&](std::string_view method, const json::object& params, const std::string& from) {
        if (method == "Runtime.bindingCalled") {
          boost::system::error_code error;
          const json::value call = json::parse(text_of(params, "payload"), error);
          if (error || !call.is_object()) return;
          pipe.send("Runtime.evaluate",
                    {{"expression", "window.__floorAnswer(" + std::to_string(integer_of(call.as_object(), "id")) + ", " +
                                        answer_of(integer_of(call.as_object(), "size")) + ")"},
                     {"contextId", integer_of(params, "executionContextId")}},
                    from, [](const Result<json::object>&) {});
        } else if (method == "Fetch.requestPaused") {
          const std::string address = text_of(object_of(params, "request"), "url");
          const std::string body = answer_of(std::atoll(address.substr(address.rfind('/') + 1).c_str()));
          pipe.send("Fetch.fulfillRequest",
                    {{"requestId", text_of(params, "requestId")},
                     {"responseCode", 200},
                     {"responseHeaders", json::array{json::object{{"name", "Content-Type"}, {"value", "application/json"}},
                                                     json::object{{"name", "Access-Control-Allow-Origin"}, {"value", "*"}},
                                                     json::object{{"name", "Access-Control-Allow-Headers"}, {"value", "*"}}}},
                     {"body", base64_encode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()})}},
                    from, [](const Result<json::object>&) {});
        }
      },
      [&](const std::string&) { io.stop(); });

  // The browser's first page: attached, given the binding and the interception, and sent to URL.
  pipe.send("Target.getTargets", {}, {}, [&](const Result<json::object>& targets) {
    if (!targets) return io.stop();
    std::string target;
    if (const json::value* infos = targets->if_contains("targetInfos"); infos && infos->is_array())
      for (const json::value& info : infos->as_array())
        if (info.is_object() && text_of(info.as_object(), "type") == "page") target = text_of(info.as_object(), "targetId");
    pipe.send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, [&](const Result<json::object>& attached) {
      if (!attached) return io.stop();
      session = text_of(*attached, "sessionId");
      pipe.send("Runtime.enable", {}, session, [](const Result<json::object>&) {});
      pipe.send("Runtime.addBinding", {{"name", "floorIpc"}}, session, [](const Result<json::object>&) {});
      pipe.send("Fetch.enable",
                {{"patterns", json::array{json::object{{"urlPattern", "http://ipc.localhost/*"}, {"requestStage", "Request"}}}}},
                session, [](const Result<json::object>&) {});
      pipe.send("Page.navigate", {{"url", url}}, session, [](const Result<json::object>&) {});
    });
  });
  boost::asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](const boost::system::error_code&, int) {
    pipe.send("Browser.close", {}, {}, [&](const Result<json::object>&) { io.stop(); });
  });
  io.run();
  reap_browser(browser->pid, 10);
  return 0;
}
