#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/json/fwd.hpp>

#include "base/one_shot.hpp"
#include "base/result.hpp"
#include "bridge/bridge_call.hpp"
#include "config/grant_set.hpp"

namespace nuvro {

class WebViewHandle;

// What a command handler receives: the call, and the one answer it owes.
struct DispatchedCall {
  std::string command;  // the command name (for group commands, the part after "|")
  CallBody body;
  boost::beast::http::fields headers;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  OneShot<CallAnswer> answer;
  std::optional<std::vector<GrantEntry>> grants;  // absent when routing let the call through ungranted
  // The document that made the call: scripts for it (channel messages, listener registrations)
  // run there and nowhere else; its web view's labels; and its origin ("https://app.nuvro.com", or
  // "null"), which channel data set aside for it is kept under.
  std::shared_ptr<WebViewHandle> document;
  std::string origin;

  // Answers with the failure `message` (a JSON string).
  void reject(std::string_view message) { std::move(answer).respond(CallAnswer::error(message)); }
  void resolve_json(std::string json_text) { std::move(answer).respond(CallAnswer::success(std::move(json_text))); }
  void resolve_raw(std::vector<std::uint8_t> bytes) { std::move(answer).respond(CallAnswer::success(std::move(bytes))); }
};

enum class CallHandling { handled, not_handled };

// A named handler of the commands "plugin:<name>|<command>".
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  virtual std::string_view name() const = 0;
  // The script this group places into every page, if any.
  virtual std::optional<std::string> init_script() const { return std::nullopt; }

  // The first call runs the group's one-time setup with its configuration value (null when the
  // configuration has none); later calls do nothing more.
  Status<> initialize(const boost::json::value& config);

  // Handles "plugin:<name>|<call.command>". When it returns handled, the group has answered the
  // call or will answer it later (it took the answer); otherwise it has left the answer alone.
  // Runs while the group registry is locked: it must not call back into the registry.
  virtual CallHandling handle_group_call(DispatchedCall&) { return CallHandling::not_handled; }

 protected:
  virtual Status<> setup(const boost::json::value& /*config*/) { return Done{}; }

 private:
  bool set_up_ = false;
};

}  // namespace nuvro
