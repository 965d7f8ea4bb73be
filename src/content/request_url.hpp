#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

namespace nuvro {

// An address as a web view hands it over, taken apart with Boost.URL. Browsers leave some
// characters unescaped that RFC 3986 does not allow (a "|" or "^" in a path, a "%" that starts no
// escape); those are percent-encoded first, so that the address parses as the browser meant it
// and decoding its path gives back what the page wrote.
std::optional<boost::urls::url> parse_request_url(std::string_view text);

// The origin of a document at `address`, serialized as an "Origin" header carries it:
// "https://app.nuvro.com", "http://localhost:8080"; "null" for addresses without one (data:,
// about:, file:, anything that does not parse). A blob: address has the origin of what it wraps.
std::string origin_of(std::string_view address);

}  // namespace nuvro
