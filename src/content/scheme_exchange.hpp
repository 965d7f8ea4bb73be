#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>

#include "shell/one_shot.hpp"

namespace nuvro {

namespace http = boost::beast::http;

// A request to one of the shell's custom schemes, as the web view layer hands it over: the
// address in the scheme's own form ("bexil://localhost/index.html"), the method, the headers
// with their original case and the body.
struct SchemeRequest {
  std::string method = "GET";
  std::string url;
  http::fields headers;
  std::vector<std::uint8_t> body;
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

// Takes exactly one response back to the web view; one destroyed unanswered drops the request.
using Responder = OneShot<SchemeResponse>;

}  // namespace nuvro
