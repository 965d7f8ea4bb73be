#include "bridge/ipc_scheme.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include "base/text.hpp"
#include "bridge/channels.hpp"
#include "bridge/json_values.hpp"
#include "bridge/routing.hpp"
#include "bridge/web_view_handle.hpp"
#include "content/percent_decoding.hpp"

namespace nuvro {
namespace {

// Strips spaces and tabs only, the optional whitespace HTTP allows around header parts; other
// control characters stay and fail the token checks later.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The headers a call is read from, found in one pass over the request's headers (names compare
// without regard to case); the values are views into the request.
struct CallHeaders {
  // A null pointer means the request has no such header. The pointers hold only while the
  // request's header container is neither changed nor moved.
  const http::fields::value_type* content_type = nullptr;
  const http::fields::value_type* invoke_key = nullptr;
  const http::fields::value_type* origin = nullptr;
  const http::fields::value_type* callback = nullptr;
  const http::fields::value_type* error = nullptr;
};

// When a header occurs more than once, the first one counts and later ones are ignored.
CallHeaders call_headers(const http::fields& headers) {
  CallHeaders found;
  const auto keep_first = [](const http::fields::value_type*& slot, const http::fields::value_type& field) {
    if (!slot) slot = &field;
  };
  for (const auto& field : headers) {
    switch (field.name()) {
      case http::field::content_type:
        keep_first(found.content_type, field);
        break;
      case http::field::origin:
        keep_first(found.origin, field);
        break;
      // Beast has no enum value for custom headers and reports them all as unknown, so these are
      // told apart by their text.
      case http::field::unknown:
        if (boost::beast::iequals(field.name_string(), "Bexil-Invoke-Key"))
          keep_first(found.invoke_key, field);
        else if (boost::beast::iequals(field.name_string(), "Bexil-Callback"))
          keep_first(found.callback, field);
        else if (boost::beast::iequals(field.name_string(), "Bexil-Error"))
          keep_first(found.error, field);
        break;
      default:
        break;
    }
  }
  return found;
}

// A header that must be present and plain text; the value is a view into the request. `word`
// names it in the error of a value that is not text ("Bexil <word> header value must be a string").
Result<std::string_view> header_text(const http::fields::value_type* field, std::string_view name,
                                     std::string_view word) {
  if (!field) return Failure{concat({"missing ", name, " header"})};
  if (!is_header_value_text(field->value())) return Failure{concat({word, " header value must be a string"})};
  return std::string_view(field->value());
}

// Adds a numeric check to header_text, giving three separate errors: header missing, value not
// text, and text that is not a decimal number fitting 32 bits.
Result<std::uint32_t> callback_id(const http::fields::value_type* field, std::string_view name, std::string_view word) {
  auto text = header_text(field, name, word);
  if (!text) return Failure{text.error()};
  auto id = parse_decimal_u32(*text);
  if (!id) return Failure{concat({word, " header value must be a numeric string"})};
  return *id;
}

// Every answer of the scheme carries these.
void add_access_headers(SchemeResponse& response) {
  response.headers.insert(http::field::access_control_allow_origin, "*");
  // Without this, a cross-origin page script could not read Bexil-Response and so could not tell a
  // result from an error.
  response.headers.insert(http::field::access_control_expose_headers, "Bexil-Response");
}

// Used for requests refused before routing. Unlike a failed call's answer, such a response carries
// no Bexil-Response header.
SchemeResponse failed(http::status status, std::string_view text) {
  SchemeResponse response = text_response(status, text);
  add_access_headers(response);
  return response;
}

SchemeResponse answer_response(CallAnswer answer) {
  SchemeResponse response;
  // A dropped call's request ends at once, with no answer in it: the shell and the browser keep
  // nothing for it, and the page learns nothing from it.
  if (answer.kind == CallAnswer::Kind::dropped) {
    response.status = http::status::forbidden;
    add_access_headers(response);
    return response;
  }
  const bool ok = answer.kind != CallAnswer::Kind::failure;
  response.headers.insert("Bexil-Response", ok ? "ok" : "error");
  if (answer.kind == CallAnswer::Kind::raw) {
    response.headers.insert(http::field::content_type, "application/octet-stream");
    response.body = std::move(answer.raw);
  } else {
    response.headers.insert(http::field::content_type, "application/json");
    response.set_text_body(answer.json);
  }
  add_access_headers(response);
  return response;
}

}  // namespace

// For "text/plain; charset=utf-8" the semicolon is at 10, the essence is "text/plain" with its
// slash at 4, and the one parameter splits at its "=" into "charset" and "utf-8". Without a
// semicolon, find gives npos, substr takes the whole text, and the parameter loop does not run.
bool is_media_type(std::string_view type) {
  const std::size_t semicolon = type.find(';');
  const std::string_view essence = trim(type.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_http_token(essence.substr(0, slash)) ||
      !is_http_token(essence.substr(slash + 1)))
    return false;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view{} : type.substr(semicolon + 1);
  // One trailing semicolon is accepted, as in "a/b;", because nothing is left to read. "a/b;;"
  // fails, since it leaves an empty parameter that has no "=".
  while (!rest.empty()) {
    const std::size_t next = rest.find(';');
    const std::string_view parameter = trim(rest.substr(0, next));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || !is_http_token(parameter.substr(0, equals))) return false;
    const std::string_view value = parameter.substr(equals + 1);
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one; an empty quoted value passes.
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (!quoted && !is_http_token(value)) return false;
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
  }
  return true;
}

// The first failed check decides the error: content type, invoke key, origin, callback id, error
// id, then the body. The document is left for the caller to set.
Result<BridgeCall> parse_ipc_request(SchemeRequest request) {
  // A header too long to keep could be any of those read below: none is guessed at.
  if (request.header_refused) return Failure{std::string("request header too large")};
  BridgeCall call;
  // The command: the path without its leading "/", percent-decoded.
  std::string_view path = request.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  call.cmd = percent_decode_lossy(path);

  const CallHeaders headers = call_headers(request.headers);
  std::string_view content_type = "application/octet-stream";
  // An absent content type, or one that is not plain text, leaves the default, so the body is
  // taken as raw bytes.
  if (headers.content_type && is_header_value_text(headers.content_type->value()))
    content_type = headers.content_type->value();
  // Only the form is judged here. A well-formed type that the body step does not take gets past
  // this line and is refused there with a different error.
  if (!is_media_type(content_type)) return Failure{std::string("unknown content type")};

  auto key = header_text(headers.invoke_key, "Bexil-Invoke-Key", "Bexil invoke key");
  if (!key) return Failure{key.error()};
  call.invoke_key = std::string(*key);

  auto origin = header_text(headers.origin, "Origin", "Origin");
  if (!origin) return Failure{origin.error()};
  auto url = WebAddress::parse(*origin);
  if (!url) return Failure{std::string("Origin header is not a valid URL")};
  call.url = std::move(*url);

  auto callback = callback_id(headers.callback, "Bexil-Callback", "Bexil callback");
  if (!callback) return Failure{callback.error()};
  call.callback = *callback;
  auto error = callback_id(headers.error, "Bexil-Error", "Bexil error");
  if (!error) return Failure{error.error()};
  call.error = *error;

  // The type is compared as a whole and case-sensitively with the two supported names.
  if (content_type == "application/octet-stream") {
    call.body = std::move(request.body);
  } else if (content_type == "application/json") {
    // No bytes at all stand for an empty argument object. A body of only whitespace does go to the
    // parser and fails as incomplete.
    if (request.body.empty()) {
      call.body = boost::json::value(boost::json::object{});
    } else {
      // The parser's own working space is on the stack for bodies of usual depth.
      unsigned char working_space[2048];
      boost::json::parser parser({}, {}, working_space, sizeof working_space);
      boost::system::error_code parse_error;
      // This call takes the bytes as one complete document, so cut-off JSON and extra text after
      // the value are errors too. The error-code overload reports them without throwing.
      parser.write(reinterpret_cast<const char*>(request.body.data()), request.body.size(), parse_error);
      if (parse_error) return Failure{parse_error.message()};
      boost::json::value value = parser.release();
      // A number such as 1e99999 gets through the parser as infinity, so it has to be caught on
      // the finished value.
      if (has_non_finite_number(value)) return Failure{std::string("number out of range")};
      call.body = std::move(value);
    }
  } else {
    return Failure{concat({"content type ", content_type, " is not implemented"})};
  }
  // Must stay after the last use of `headers` and `content_type`, which point into the request's
  // headers.
  call.headers = std::move(request.headers);
  return call;
}

void IpcScheme::serve(std::shared_ptr<WebViewHandle> document, SchemeRequest request,
                      OneShot<SchemeResponse> respond) const {
  // The host is checked before the method, so even an OPTIONS request to another host gets the
  // error.
  if (request.host != "localhost")
    return std::move(respond).respond(
        failed(http::status::internal_server_error, concat({"no ipc service at ", request.host})));
  // Browsers send this preflight before a cross-origin POST with custom headers; allowing "*" lets
  // the Bexil headers through. It is answered without a live document and without routing.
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

  auto call = parse_ipc_request(std::move(request));
  if (!call) return std::move(respond).respond(failed(http::status::internal_server_error, call.error()));
  // Read now because the next line moves the document into the call, and the limit is needed when
  // the answer arrives.
  const std::size_t largest = document->largest_response();
  call->document = std::move(document);

  // An answer larger than the web view takes back becomes the call's error.
  router_.route(std::move(*call), OneShot<CallAnswer>([respond = std::move(respond), largest](CallAnswer answer) mutable {
                  const std::size_t size =
                      answer.kind == CallAnswer::Kind::raw ? answer.raw.size() : answer.json.size();
                  // An answer of exactly `largest` bytes still goes out; one byte more is
                  // replaced. Only the payload is counted, as bytes for a raw answer and as text
                  // length for JSON.
                  if (size > largest) answer = CallAnswer::error(answer_too_large(size, largest));
                  std::move(respond).respond(answer_response(std::move(answer)));
                }));
}

}  // namespace nuvro
