// The shell's own cost per command call, on one core: the request or message as the runtime
// hands it to the web view engine, to the answer handed back (read, route, answer).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bridge/routing.hpp"
#include "support/inline_engine.hpp"

namespace nuvro {
namespace {

// The engine with its threads run inline, and one document to call from.
struct InlineEngine : testing::InlineEngine {
  DocumentId document = engine->document_started(true);

  InlineEngine() : testing::InlineEngine("nuvro-bridge-bench") {}
  // One request in, and everything it sets off run to the answer handed back.
  [[gnu::noinline]] void serve(RequestId id, std::string_view address, SchemeRequest request) {
    engine->request_received(id, address, std::move(request), document);
    settle();
  }
  // One message in, and everything it sets off run to the script run in the page.
  [[gnu::noinline]] void receive(PageMessage message) {
    engine->message_received(document, std::move(message));
    settle();
  }
};

// A refused call over the custom scheme, from the request the runtime hands over to the encoded
// response handed back. The requests are made ahead, outside the timing, as the web view layer
// makes them from the runtime's: the engine takes them over without copying.
void BM_IpcSchemeRefusedCall(benchmark::State& state) {
  InlineEngine run;
  const auto make_request = [] {
    SchemeRequest request;
    request.method = "POST";
    for (const auto& [name, value] :
         {std::pair{"Content-Type", "application/json"}, std::pair{"Origin", "https://app.nuvro.com"},
          std::pair{"Bexil-Invoke-Key", "HelloWorldHelloWorld"}, std::pair{"Bexil-Callback", "3141592653"},
          std::pair{"Bexil-Error", "2718281828"}})
      request.headers.insert(name, value);
    const std::string body = R"({"label":"main","value":true})";
    request.body.assign(body.begin(), body.end());
    return request;
  };
  std::vector<SchemeRequest> requests;
  RequestId id = 0;
  for (auto _ : state) {
    if (requests.empty()) {
      state.PauseTiming();
      requests.resize(1000);
      std::generate(requests.begin(), requests.end(), make_request);
      state.ResumeTiming();
    }
    run.serve(++id, "http://ipc.localhost/plugin%3Awindow%7Cinternal_toggle_maximize", std::move(requests.back()));
    requests.pop_back();
    benchmark::DoNotOptimize(run.backend.answers.back().second.body.size());
    run.backend.answers.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpcSchemeRefusedCall);

// A refused call over the message channel, from the message the runtime hands over to the
// callback script run in the page. The messages are made ahead, outside the timing, as for the
// requests above.
void BM_MessageChannelRefusedCall(benchmark::State& state) {
  InlineEngine run;
  const std::string message =
      R"({"cmd":"plugin:window|internal_toggle_maximize","callback":3141592653,"error":2718281828,)"
      R"("payload":{"label":"main","value":true},"options":{"customProtocolIpcBlocked":true},)"
      R"("__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  std::vector<PageMessage> messages;
  for (auto _ : state) {
    if (messages.empty()) {
      state.PauseTiming();
      messages.assign(1000, PageMessage{message, "https://app.nuvro.com/", std::nullopt});
      state.ResumeTiming();
    }
    run.receive(std::move(messages.back()));
    messages.pop_back();
    benchmark::DoNotOptimize(run.backend.ran.back().second.size());
    run.backend.ran.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageChannelRefusedCall);

// Handing a 10 MB JSON body back to the page through the channel fetch (shell side).
void BM_ChannelFetch10MB(benchmark::State& state) {
  auto shell = testing::make_test_shell();
  const std::string big = "{\"d\":\"" + std::string(10 * 1000 * 1000 - 8, 'x') + "\"}";
  const auto origin = WebAddress::parse("https://app.nuvro.com");
  if (!origin) return state.SkipWithError("the origin is not an address");
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = shell->main->channel_data.put(0, "https://app.nuvro.com", JsonText{big});
    if (!id) return state.SkipWithError(id.error().c_str());
    BridgeCall call;
    call.cmd = "plugin:__BEXIL_CHANNEL__|fetch";
    call.url = *origin;
    call.origin = "https://app.nuvro.com";
    call.invoke_key = "HelloWorldHelloWorld";
    call.body = boost::json::value(nullptr);
    call.headers.set("Bexil-Channel-Id", std::to_string(*id));
    call.document = shell->main;
    state.ResumeTiming();
    std::size_t size = 0;
    shell->router().route(std::move(call),
                          OneShot<CallAnswer>([&](const CallAnswer& answer) { size = answer.json.size(); }));
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(big.size()));
}
// A fixed count: each iteration makes its 10 MB answer outside the timing first (some milliseconds),
// which the benchmark's own choice of count, made for the microseconds timed, would repeat for
// minutes.
BENCHMARK(BM_ChannelFetch10MB)->Iterations(300);

}  // namespace
}  // namespace nuvro
