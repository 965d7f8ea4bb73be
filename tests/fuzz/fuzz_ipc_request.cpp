// A request to the web view's served schemes of any shape, as the runtime hands it to the web view
// engine: any method, address, headers (of any length, 70 kB and more) and body. It is answered
// once (or, for a call with a wrong key, not at all), and an answer of the "ipc" scheme carries
// its access-control headers.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "support/inline_engine.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(ipc_request) {
  static testing::InlineEngine run("nuvro-fuzz-ipc-request");
  const auto text = fuzzing::read_request(fuzzing::as_text(data, size));
  SchemeRequest request;
  request.method = text.method;
  for (const auto& [name, value] : text.headers) request.add_header(name, value);
  request.body.assign(text.body.begin(), text.body.end());

  run.backend.answers.clear();
  run.engine->request_received(1, text.address, std::move(request), std::nullopt);
  run.settle();
  run.shell->take_log();
  if (run.backend.answers.size() > 1) std::abort();
  const auto address = WebAddress::parse(text.address);
  const bool ipc = address && address->scheme() == "http" && address->host().starts_with("ipc.");
  for (const auto& [id, response] : run.backend.answers)
    if (ipc && response.headers["Access-Control-Allow-Origin"] != "*") std::abort();
  return 0;
}
