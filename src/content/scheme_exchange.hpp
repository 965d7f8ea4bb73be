#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>

namespace nuvro {

namespace http = boost::beast::http;

// A request to one of the shell's custom schemes: the method, the host and the path of its address
// in the scheme's own form ("bexil://localhost/index.html": "localhost" and "/index.html", the
// path as the browser encoded it; query and fragment are not part of it), the headers with their
// original case and the body.
struct SchemeRequest {
  std::string method = "GET";
  std::string host = "localhost";
  std::string path = "/";
  http::fields headers;
  std::vector<std::uint8_t> body;
  // The request came with a header that no header map holds (a name or value over
  // `largest_header_text` bytes); it is not in `headers`, and handlers that read headers refuse
  // the request.
  bool header_refused = false;

  // Adds a header of the incoming request, or marks the request when the header cannot be kept.
  void add_header(std::string_view name, std::string_view value);
};

struct SchemeResponse {
  http::status status = http::status::ok;
  http::fields headers;
  std::vector<std::uint8_t> body;

  void set_text_body(std::string_view text) { body.assign(text.begin(), text.end()); }
};

// An HTTP token (header names, media type parts): letters, digits and !#$%&'*+-.^_`|~.
inline bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A header value of visible ASCII characters, spaces and tabs.
inline bool is_header_value_text(std::string_view value) {
  for (unsigned char c : value)
    if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return false;
  return true;
}

// The longest header name or value a header map holds.
inline constexpr std::size_t largest_header_text = 65533;

inline bool fits_header_map(std::string_view name, std::string_view value) {
  return name.size() <= largest_header_text && value.size() <= largest_header_text;
}

inline void SchemeRequest::add_header(std::string_view name, std::string_view value) {
  if (fits_header_map(name, value))
    headers.insert(name, value);
  else
    header_refused = true;
}

// A plain-text response: "Content-Type" "text/plain" and the text as body.
inline SchemeResponse text_response(http::status status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.set(http::field::content_type, "text/plain");
  response.set_text_body(text);
  return response;
}

}  // namespace nuvro
