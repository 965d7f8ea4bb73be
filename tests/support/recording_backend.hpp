#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/web_view_backend.hpp"

namespace nuvro::testing {

// A web view backend that records what the engine asks of it and takes every step at once, or,
// with `hold_additions`, keeps the answers to script and filter additions for the test to give.
class RecordingBackend final : public WebViewBackend {
 public:
  void add_script(const std::string& script, Completion done) override {
    calls.emplace_back("script");
    scripts.push_back(script);
    answer(std::move(done));
  }
  void add_request_filters(const std::vector<std::string>& patterns, Completion done) override {
    for (const std::string& pattern : patterns) calls.push_back("filter " + pattern);
    answer(std::move(done));
  }
  void navigate(const std::string& address, Completion done) override {
    calls.push_back("navigate " + address);
    done(Done{});
  }
  void reload() override { calls.emplace_back("reload"); }
  void ask_wait_or_reload(std::function<void(bool reload)> answered) override {
    calls.emplace_back("ask");
    asked.push_back(std::move(answered));
  }
  void run_script(DocumentId document, const std::string& script) override { ran.emplace_back(document, script); }
  Status<std::string> answer_request(RequestId request, SchemeResponse response) override {
    if (refuse_next) {
      refuse_next = false;
      return Failure{std::string("the runtime took no response")};
    }
    answers.emplace_back(request, std::move(response));
    return Done{};
  }

  bool hold_additions = false;
  std::vector<Completion> held;  // in the order the additions were asked for
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::vector<std::pair<DocumentId, std::string>> ran;
  std::vector<std::pair<RequestId, SchemeResponse>> answers;
  std::vector<std::function<void(bool reload)>> asked;  // the questions put to the user, to answer
  bool refuse_next = false;

 private:
  void answer(Completion done) {
    if (hold_additions)
      held.push_back(std::move(done));
    else
      done(Done{});
  }
};

}  // namespace nuvro::testing
