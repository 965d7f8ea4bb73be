// The "bexil" scheme's handler with any address, taken apart as browsers do: it always answers,
// from the embedded table. And the address without its user name and password: the same address
// otherwise.
#include <cstdlib>

#include "base/web_address.hpp"
#include "content/local_content.hpp"
#include "fuzz_input.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(local_content) {
  static const LocalContentScheme scheme(embedded_asset_table(), "https://app.nuvro.com");
  SchemeRequest request;
  if (const auto address = WebAddress::parse(fuzzing::as_text(data, size))) {
    request.host = std::string(address->host());
    request.path = std::string(address->path());
    const WebAddress plain = address->without_credentials();
    if (!plain.username().empty() || !plain.password().empty() || plain.scheme() != address->scheme() ||
        plain.host() != address->host() || plain.port() != address->port() || plain.path() != address->path() ||
        plain.query() != address->query() || plain.fragment() != address->fragment())
      std::abort();
  } else {
    request.path = std::string(fuzzing::as_text(data, size));
  }
  const SchemeResponse response = scheme.respond_to(request);
  if (response.headers["Content-Type"].empty()) std::abort();
  return 0;
}
