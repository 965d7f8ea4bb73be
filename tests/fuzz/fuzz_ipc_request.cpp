// A request to the web view's served schemes of any shape, as the runtime hands it to the web view
// engine: any method, address, headers (of any length, 70 kB and more) and body. It is answered
// once (or, for a call with a wrong key, not at all), and an answer of the "ipc" scheme carries
// its access-control headers.
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "fuzz_input.hpp"
#include "shell/web_view_engine.hpp"
#include "support/fake_shell.hpp"
#include "support/recording_backend.hpp"

using namespace nuvro;

namespace {

struct Engine {
  std::unique_ptr<testing::TestShell> shell = testing::make_test_shell();
  std::deque<Task> work;
  testing::RecordingBackend backend;
  std::shared_ptr<WebViewEngine> engine;

  Engine() {
    const auto home = std::filesystem::temp_directory_path() / "nuvro-fuzz-ipc-request";
    auto made = WebViewEngine::create(
        shell->manager->window_services().web_views, build_shell_config(nullptr)->config.windows.front(),
        WebViewEnvironment{home.string(), std::nullopt, std::nullopt},
        EngineThreads{[this](Task task) { work.push_back(std::move(task)); },
                      [this](Task task) { work.push_back(std::move(task)); }},
        [](const std::string&) {});
    if (!made) std::abort();
    engine = std::move(*made);
    engine->attach(backend);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Engine run;
  const auto text = fuzzing::read_request(fuzzing::as_text(data, size));
  SchemeRequest request;
  request.method = text.method;
  for (const auto& [name, value] : text.headers) request.add_header(name, value);
  request.body.assign(text.body.begin(), text.body.end());

  run.backend.answers.clear();
  run.engine->request_received(1, text.address, std::move(request), std::nullopt);
  while (!run.work.empty()) {
    Task task = std::move(run.work.front());
    run.work.pop_front();
    task();
  }
  run.shell->take_log();
  if (run.backend.answers.size() > 1) std::abort();
  const auto address = WebAddress::parse(text.address);
  const bool ipc = address && address->scheme() == "http" && address->host().starts_with("ipc.");
  for (const auto& [id, response] : run.backend.answers)
    if (ipc && response.headers["Access-Control-Allow-Origin"] != "*") std::abort();
  return 0;
}
