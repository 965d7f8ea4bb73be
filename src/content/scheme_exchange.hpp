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

// Takes exactly one response back to the web view; one destroyed unanswered drops the request.
using Responder = OneShot<SchemeResponse>;

}  // namespace nuvro
