#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/json/value.hpp>

#include "shell/one_shot.hpp"

namespace nuvro {

class WebViewHandle;

// A call's argument: a JSON value, or raw bytes.
using CallBody = std::variant<boost::json::value, std::vector<std::uint8_t>>;

// One command call as the shell receives it, whichever transport carried it.
struct BridgeCall {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string url;  // the page's origin (scheme) or the sending document's address (message channel)
  CallBody body;
  boost::beast::http::fields headers;
  std::string invoke_key;
  // The document that sent the call (see SchemeRequest::document); nothing means the web view's
  // current document.
  std::shared_ptr<WebViewHandle> document;
};

// Routing's answer to a call: success with JSON text, success with raw bytes, or failure with a
// JSON value (kept as its JSON text).
struct CallAnswer {
  enum class Kind { json, raw, failure };
  Kind kind = Kind::json;
  std::string json;
  std::vector<std::uint8_t> raw;

  static CallAnswer success(std::string json_text) { return {Kind::json, std::move(json_text), {}}; }
  static CallAnswer success(std::vector<std::uint8_t> bytes) { return {Kind::raw, {}, std::move(bytes)}; }
  static CallAnswer failure_json(std::string json_text) { return {Kind::failure, std::move(json_text), {}}; }
};

// Takes routing's one answer back to the transport.
using CallResponder = OneShot<CallAnswer>;

}  // namespace nuvro
