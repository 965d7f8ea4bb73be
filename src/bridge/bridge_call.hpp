#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/json/value.hpp>

#include "base/web_address.hpp"

namespace nuvro {

class WebViewHandle;

// A call's argument: a JSON value, or raw bytes.
using CallBody = std::variant<boost::json::value, std::vector<std::uint8_t>>;

// One command call as the shell receives it, whichever transport carried it.
struct BridgeCall {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // Where the call comes from, read once: the page's origin (scheme) or the sending document's
  // address (message channel).
  WebAddress url;
  // That page's origin as its own requests carry it ("https://app.nuvro.com"); empty when it is
  // the origin of `url`.
  std::string origin;
  // The document's origin is opaque although its address has one (a sandboxed frame): routing
  // judges it as remote, the origin "null", whatever its address.
  bool sandboxed = false;
  CallBody body;
  boost::beast::http::fields headers;
  std::string invoke_key;
  // The document that made the call: its answers run there.
  std::shared_ptr<WebViewHandle> document;
};

// Routing's answer to a call: success with JSON text, success with raw bytes, or failure with a
// JSON value (kept as its JSON text).
struct CallAnswer {
  // `dropped`: the call gets no answer, no callback of the page runs; its transport only lets go
  // of what it holds for it.
  enum class Kind { json, raw, failure, dropped };
  Kind kind = Kind::json;
  std::string json;
  std::vector<std::uint8_t> raw;

  static CallAnswer success(std::string json_text) { return {Kind::json, std::move(json_text), {}}; }
  static CallAnswer success(std::vector<std::uint8_t> bytes) { return {Kind::raw, {}, std::move(bytes)}; }
  static CallAnswer failure_json(std::string json_text) { return {Kind::failure, std::move(json_text), {}}; }
  // A failure whose value is `message` as a JSON string.
  static CallAnswer error(std::string_view message);
  static CallAnswer dropped() { return {Kind::dropped, {}, {}}; }
};

}  // namespace nuvro
