#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/shell_error.hpp"
#include "bridge/channel_data.hpp"
#include "content/scheme_exchange.hpp"

namespace nuvro {

// A custom-scheme request as the web view's backend names it until it is answered.
using RequestId = std::uint64_t;

// What a platform layer does with its web view for the engine (web_view_engine.hpp), and nothing of
// the policy: the engine decides what runs where and what every request is answered with. Every
// call comes on the window's thread.
class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;

  // Each of these three hears once, through `done` on the window's thread, whether the runtime
  // took it.
  using Completion = std::function<void(Status<ShellError>)>;
  // Registers a script that runs in every new document before the document's own scripts.
  virtual void add_script(const std::string& script, Completion done) = 0;
  // Requests for addresses that match one of `patterns` ("http://bexil.*") come to the engine
  // instead of going to the network.
  virtual void add_request_filters(const std::vector<std::string>& patterns, Completion done) = 0;
  virtual void navigate(const std::string& address, Completion done) = 0;
  virtual void reload() = 0;
  // Asks the user whether to wait for a page that does not respond or to reload it; `answered`
  // hears true for reloading. A backend whose browser asks by itself never needs to.
  virtual void ask_wait_or_reload(std::function<void(bool reload)> answered) { answered(false); }
  // Runs a script in one document, if that document is still there.
  virtual void run_script(DocumentId document, const std::string& script) = 0;
  // Answers a request. Fails with the reason, leaving the request unanswered, when the runtime
  // cannot take the response; the engine then answers with that failure. A request whose answer
  // fails later on fails with a network error: it is never passed on to the network.
  virtual Status<std::string> answer_request(RequestId request, SchemeResponse response) = 0;

  // What the web view can take back: the longest script it runs, the largest response body.
  virtual std::size_t longest_script() const { return SIZE_MAX; }
  virtual std::size_t largest_response() const { return SIZE_MAX; }
};

}  // namespace nuvro
