/*
 * Translates between the JSON of the DevTools Fetch domain and the shell's scheme types: a paused
 * request is read into a scheme request, and a scheme response is written out as fulfilment
 * parameters. Response bodies, and request bodies given as entries, cross as base64 text. The
 * functions keep no state, and the request id passed in ties an answer to its request.
 */
#include "platform/linux/web_view/fetch_interception.hpp"

#include <algorithm>
#include <cctype>

#include <boost/json/array.hpp>

#include "platform/linux/browser/devtools_json.hpp"
#include "platform/linux/web_view/base64.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

PausedRequest paused_request(const json::object& request) {
  PausedRequest paused{text_of(request, "url") + text_of(request, "urlFragment"), {}};
  paused.request.method = text_of(request, "method");
  for (const auto& header : object_of(request, "headers"))
    if (header.value().is_string()) paused.request.add_header(header.key(), header.value().get_string());
  // The entries are preferred because they carry raw bytes as base64, while postData is plain
  // text. Decoded entries are joined in order, so "YWI=" and "Yw==" give the body "abc"; one that
  // does not decode is skipped.
  if (const json::value* entries = request.if_contains("postDataEntries"); entries && entries->is_array()) {
    for (const json::value& entry : entries->as_array())
      if (entry.is_object())
        if (auto bytes = base64_decode(text_of(entry.as_object(), "bytes")))
          paused.request.body.insert(paused.request.body.end(), bytes->begin(), bytes->end());
  } else if (const json::value* data = request.if_contains("postData"); data && data->is_string()) {
    paused.request.body.assign(data->get_string().begin(), data->get_string().end());
  }
  return paused;
}

json::object fulfil_parameters(const std::string& request_id, const SchemeResponse& response) {
  json::array headers;
  for (const auto& field : response.headers)
    headers.push_back(json::object{{"name", field.name_string()}, {"value", field.value()}});
  return {{"requestId", request_id},
          {"responseCode", static_cast<int>(response.status)},
          {"responseHeaders", std::move(headers)},
          {"body", base64_encode(response.body)}};
}

bool has_response_header(const json::object& paused, std::string_view name) {
  const json::value* headers = paused.if_contains("responseHeaders");
  if (!headers || !headers->is_array()) return false;
  for (const json::value& header : headers->as_array()) {
    if (!header.is_object()) continue;
    const std::string given = text_of(header.as_object(), "name");
    // The sizes must match first, since std::equal takes its length from `given` alone and would
    // read past a shorter `name`.
    if (given.size() == name.size() &&
        std::equal(given.begin(), given.end(), name.begin(), [](char a, char b) {
          // std::tolower is undefined for negative values, hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
  }
  return false;
}

}  // namespace nuvro::linux_platform
