#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "shell/shell_manager.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro::testing {

// A web view, or one document of it, that records the scripts the shell runs in it; it takes
// back answers up to the limits set here.
class RecordingWebView final : public WebViewHandle {
 public:
  explicit RecordingWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void run_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts.push_back(std::move(script));
  }
  std::size_t longest_script() const override { return script_limit; }
  std::size_t largest_response() const override { return response_limit; }
  std::vector<std::string> scripts;
  std::size_t script_limit = SIZE_MAX;
  std::size_t response_limit = SIZE_MAX;

 private:
  std::string label_;
  std::mutex mutex_;
};

// Random bytes that are a counter: data ids 0, 1, 2, ... in the order they are drawn.
RandomSource counting_random();

// A shell as start-up makes it (groups, channel queue with `counting_random`), with a recording
// web view "main" and the custom schemes registered; `grants` replaces the empty grant set.
std::shared_ptr<ShellManager> make_test_shell(GrantSet grants = {}, std::string key = "HelloWorldHelloWorld");

}  // namespace nuvro::testing
