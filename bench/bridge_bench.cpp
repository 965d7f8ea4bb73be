// The shell's own cost per command call, on one core: parse, route, answer.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bridge/channel_data_queue.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_channel.hpp"
#include "bridge/routing.hpp"
#include "shell/typed_state_registry.hpp"
#include "support/fake_shell.hpp"

namespace nuvro {
namespace {

// A refused call over the custom scheme, from the request to the encoded response.
void BM_IpcSchemeRefusedCall(benchmark::State& state) {
  auto shell = testing::make_test_shell();
  std::ostringstream diagnostics;
  IpcScheme scheme(shell, diagnostics);
  SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize";
  for (const auto& [name, value] :
       {std::pair{"Content-Type", "application/json"}, std::pair{"Origin", "https://app.nuvro.com"},
        std::pair{"Bexil-Invoke-Key", "HelloWorldHelloWorld"}, std::pair{"Bexil-Callback", "3141592653"},
        std::pair{"Bexil-Error", "2718281828"}})
    request.headers.insert(name, value);
  const std::string body = R"({"label":"main","value":true})";
  request.body.assign(body.begin(), body.end());
  for (auto _ : state) {
    std::size_t size = 0;
    scheme.serve("main", request, Responder([&](SchemeResponse response) { size = response.body.size(); }));
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpcSchemeRefusedCall);

// A refused call over the message channel, from the message text to the callback script.
void BM_MessageChannelRefusedCall(benchmark::State& state) {
  auto shell = testing::make_test_shell();
  auto web_view = std::static_pointer_cast<testing::RecordingWebView>(shell->web_views().find("main"));
  std::ostringstream diagnostics;
  const std::string message =
      R"({"cmd":"plugin:window|internal_toggle_maximize","callback":3141592653,"error":2718281828,)"
      R"("payload":{"label":"main","value":true},"options":{"customProtocolIpcBlocked":true},)"
      R"("__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  const PageMessage page{message, "https://app.nuvro.com/", false, nullptr};
  for (auto _ : state) {
    handle_page_message(shell, "main", page, diagnostics);
    web_view->scripts.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageChannelRefusedCall);

// Handing a 10 MB JSON body back to the page through the channel fetch (shell side).
void BM_ChannelFetch10MB(benchmark::State& state) {
  auto shell = testing::make_test_shell();
  auto queue = shell->state().get<ChannelDataQueue>();
  const std::string big = "{\"d\":\"" + std::string(10 * 1000 * 1000 - 8, 'x') + "\"}";
  std::ostringstream diagnostics;
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = queue->put("main", "https://app.nuvro.com", JsonText{big});
    BridgeCall call;
    call.cmd = "plugin:__BEXIL_CHANNEL__|fetch";
    call.url = "https://app.nuvro.com";
    call.invoke_key = "HelloWorldHelloWorld";
    call.body = boost::json::value(nullptr);
    call.headers.set("Bexil-Channel-Id", std::to_string(id));
    state.ResumeTiming();
    std::size_t size = 0;
    route_call(shell, {"main", "main"}, std::move(call),
               CallResponder([&](CallAnswer answer) { size = answer.json.size(); }), diagnostics);
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(big.size()));
}
BENCHMARK(BM_ChannelFetch10MB);

}  // namespace
}  // namespace nuvro
