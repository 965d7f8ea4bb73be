// Per-request and per-start costs of the portable core.
#include <benchmark/benchmark.h>

#include "config/shell_config.hpp"
#include "config/url_pattern.hpp"
#include "content/local_content.hpp"
#include "base/invoke_key.hpp"
#include "base/program_diagnostics.hpp"
#include "platform/linux/linux_startup_platform.hpp"
#include "platform/linux/diagnostics/log_files.hpp"

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace nuvro {
namespace {

// One request for the start page: Brotli decode of the page, the lookups and the sniffing.
void BM_ServeLocalContentRoot(benchmark::State& state) {
  const LocalContentScheme scheme(embedded_asset_table(), "https://app.nuvro.com");
  SchemeRequest request;
  request.path = "/";
  for (auto _ : state) {
    std::size_t size = scheme.respond_to(request).body.size();
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_ServeLocalContentRoot);

// A path that misses and falls back through all four candidates to the start page.
void BM_ServeLocalContentFallback(benchmark::State& state) {
  const LocalContentScheme scheme(embedded_asset_table(), "https://app.nuvro.com");
  SchemeRequest request;
  request.path = "/assets/app.js";
  for (auto _ : state) benchmark::DoNotOptimize(scheme.respond_to(request));
}
BENCHMARK(BM_ServeLocalContentFallback);

// The per-run key: 16 bytes from getrandom, Z85-encoded.
void BM_MakeInvokeKey(benchmark::State& state) {
  linux_platform::LinuxStartupPlatform platform({});
  const RandomSource random = [&](std::span<std::uint8_t, 16> bytes) { platform.fill_random(bytes); };
  for (auto _ : state) benchmark::DoNotOptimize(make_invoke_key(random));
}
BENCHMARK(BM_MakeInvokeKey);

// One diagnostic line of typical length (the refused call's line, 110 bytes): whole to a stream
// standing for standard error and to the log file (its own write(2), time stamp included),
// turning over at 1 MiB as in a run. Arg 1: the log only, without the stream.
void BM_DiagnosticLine(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("nuvro-log-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  linux_platform::LinuxLogFiles files;
  std::ostringstream errors;
  ProgramDiagnostics diagnostics(errors);
  auto log = LogFile::open(folder, files);
  if (!log) return state.SkipWithError(log.error().c_str());
  diagnostics.open_log(std::move(*log), "start");
  const std::string line =
      "nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was \"not-the-key-of-this-run-0123456789abcdef\" (ipc)";
  for (auto _ : state) {
    if (state.range(0) == 1)
      diagnostics.log_line(line);
    else
      diagnostics.write_line(line);
    if (errors.tellp() > (1 << 20)) errors.str({});
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DiagnosticLine)->Arg(0)->Arg(1);

// The whole compiled-in configuration, as start-up builds it once.
void BM_BuildShellConfig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_shell_config(nullptr));
}
BENCHMARK(BM_BuildShellConfig);

// A grant's URL pattern with several wildcards against a 4,000-character path that it does not
// match: the worst case a page can send, once per call.
void BM_UrlPatternLongMiss(benchmark::State& state) {
  const auto pattern = UrlPattern::compile("https://app.nuvro.com/*/*/*/end");
  const std::string url = "https://app.nuvro.com/" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(url));
}
BENCHMARK(BM_UrlPatternLongMiss)->Arg(40)->Arg(4000);

}  // namespace
}  // namespace nuvro
