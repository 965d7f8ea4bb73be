#include "bridge/ipc_scheme.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/text.hpp"
#include "bridge/channels.hpp"
#include "bridge/json_values.hpp"
#include "bridge/routing.hpp"
#include "bridge/web_view_handle.hpp"
#include "content/percent_decoding.hpp"

namespace nuvro {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A header that must be present and plain text.
Result<std::string> header_text(const http::fields& headers, std::string_view name, std::string_view missing,
                                std::string_view not_text) {
  const auto found = headers.find(name);
  if (found == headers.end()) return Failure{std::string(missing)};
  if (!is_header_value_text(found->value())) return Failure{std::string(not_text)};
  return std::string(found->value());
}

Result<std::uint32_t> callback_id(const http::fields& headers, std::string_view name, std::string_view word) {
  const std::string label = "Bexil " + std::string(word) + " header value must be a ";
  auto text = header_text(headers, name, "missing " + std::string(name) + " header", label + "string");
  if (!text) return Failure{text.error()};
  auto id = parse_decimal_u32(*text);
  if (!id) return Failure{label + "numeric string"};
  return *id;
}

// Every answer of the scheme carries these.
void add_access_headers(SchemeResponse& response) {
  response.headers.set(http::field::access_control_allow_origin, "*");
  response.headers.set(http::field::access_control_expose_headers, "Bexil-Response");
}

SchemeResponse failed(http::status status, std::string_view text) {
  SchemeResponse response = text_response(status, text);
  add_access_headers(response);
  return response;
}

SchemeResponse answer_response(CallAnswer answer) {
  SchemeResponse response;
  const bool ok = answer.kind != CallAnswer::Kind::failure;
  response.headers.set("Bexil-Response", ok ? "ok" : "error");
  if (answer.kind == CallAnswer::Kind::raw) {
    response.headers.set(http::field::content_type, "application/octet-stream");
    response.body = std::move(answer.raw);
  } else {
    response.headers.set(http::field::content_type, "application/json");
    response.set_text_body(answer.json);
  }
  add_access_headers(response);
  return response;
}

}  // namespace

bool is_media_type(std::string_view type) {
  const std::size_t semicolon = type.find(';');
  const std::string_view essence = trim(type.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_http_token(essence.substr(0, slash)) ||
      !is_http_token(essence.substr(slash + 1)))
    return false;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view{} : type.substr(semicolon + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find(';');
    const std::string_view parameter = trim(rest.substr(0, next));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || !is_http_token(parameter.substr(0, equals))) return false;
    const std::string_view value = parameter.substr(equals + 1);
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (!quoted && !is_http_token(value)) return false;
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
  }
  return true;
}

Result<BridgeCall> parse_ipc_request(const SchemeRequest& request) {
  // A header too long to keep could be any of those read below: none is guessed at.
  if (request.header_refused) return Failure{std::string("request header too large")};
  BridgeCall call;
  // The command: the path without its leading "/", percent-decoded.
  std::string_view path = request.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  call.cmd = percent_decode_lossy(path);

  std::string content_type = "application/octet-stream";
  if (const auto found = request.headers.find(http::field::content_type);
      found != request.headers.end() && is_header_value_text(found->value()))
    content_type = std::string(found->value());
  if (!is_media_type(content_type)) return Failure{std::string("unknown content type")};

  auto key = header_text(request.headers, "Bexil-Invoke-Key", "missing Bexil-Invoke-Key header",
                         "Bexil invoke key header value must be a string");
  if (!key) return Failure{key.error()};
  call.invoke_key = std::move(*key);

  auto origin = header_text(request.headers, "Origin", "missing Origin header", "Origin header value must be a string");
  if (!origin) return Failure{origin.error()};
  auto url = WebAddress::parse(*origin);
  if (!url) return Failure{std::string("Origin header is not a valid URL")};
  call.url = std::move(*url);
  call.origin = call.url.origin();

  auto callback = callback_id(request.headers, "Bexil-Callback", "callback");
  if (!callback) return Failure{callback.error()};
  call.callback = *callback;
  auto error = callback_id(request.headers, "Bexil-Error", "error");
  if (!error) return Failure{error.error()};
  call.error = *error;

  if (content_type == "application/octet-stream") {
    call.body = request.body;
  } else if (content_type == "application/json") {
    if (request.body.empty()) {
      call.body = boost::json::value(boost::json::object{});
    } else {
      boost::system::error_code parse_error;
      boost::json::value value = boost::json::parse(
          std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()), parse_error);
      if (parse_error) return Failure{parse_error.message()};
      if (has_non_finite_number(value)) return Failure{std::string("number out of range")};
      call.body = std::move(value);
    }
  } else {
    return Failure{"content type " + content_type + " is not implemented"};
  }
  call.headers = request.headers;
  return call;
}

void IpcScheme::serve(std::shared_ptr<WebViewHandle> document, const SchemeRequest& request,
                      OneShot<SchemeResponse> respond) const {
  if (request.host != "localhost")
    return std::move(respond).respond(
        failed(http::status::internal_server_error, concat({"no ipc service at ", request.host})));
  if (request.method == "OPTIONS") {
    SchemeResponse response;
    response.headers.set(http::field::access_control_allow_headers, "*");
    add_access_headers(response);
    return std::move(respond).respond(std::move(response));
  }
  if (request.method != "POST")
    return std::move(respond).respond(failed(http::status::method_not_allowed, "only POST and OPTIONS are allowed"));
  if (!document->alive())
    return std::move(respond).respond(
        failed(http::status::internal_server_error, "failed to acquire webview reference"));

  auto call = parse_ipc_request(request);
  if (!call) return std::move(respond).respond(failed(http::status::internal_server_error, call.error()));
  const std::size_t largest = document->largest_response();
  call->document = std::move(document);

  // An answer larger than the web view takes back becomes the call's error.
  router_.route(std::move(*call), OneShot<CallAnswer>([respond = std::move(respond), largest](CallAnswer answer) mutable {
                  const std::size_t size =
                      answer.kind == CallAnswer::Kind::raw ? answer.raw.size() : answer.json.size();
                  if (size > largest) answer = CallAnswer::error(answer_too_large(size, largest));
                  std::move(respond).respond(answer_response(std::move(answer)));
                }));
}

}  // namespace nuvro
