// The "ipc" scheme's handler with a request of any shape: any method, address, headers (of any
// length, 70 kB and more) and body. The one answer it gives, if any, is well formed.
#include <cstdlib>
#include <sstream>

#include "bridge/ipc_scheme.hpp"
#include "fuzz_input.hpp"
#include "support/fake_shell.hpp"

using namespace nuvro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto shell = testing::make_test_shell();
  const auto text = fuzzing::read_request(fuzzing::as_text(data, size));
  SchemeRequest request;
  request.method = text.method;
  request.url = text.address;
  for (const auto& [name, value] : text.headers) request.add_header(name, value);
  request.body.assign(text.body.begin(), text.body.end());

  static std::ostringstream diagnostics;
  diagnostics.str({});
  int answers = 0;
  IpcScheme(shell, diagnostics).serve("main", request, Responder([&](SchemeResponse response) {
                                        ++answers;
                                        if (response.headers["Access-Control-Allow-Origin"] != "*") std::abort();
                                      }));
  if (answers > 1) std::abort();
  return 0;
}
