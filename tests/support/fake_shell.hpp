#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "bridge/channel_data.hpp"
#include "bridge/routing.hpp"
#include "bridge/web_view_handle.hpp"
#include "config/shell_config.hpp"
#include "shell/shell_manager.hpp"

namespace nuvro::testing {

// Random bytes that are a counter: data ids 0, 1, 2, ... in the order they are drawn.
RandomSource counting_random();

// A web view, or one document of it, that records the scripts the shell runs in it and keeps the
// channel data set aside for it (ids from `counting_random`); it takes back answers up to the
// limits set here.
class RecordingWebView final : public WebViewHandle {
 public:
  explicit RecordingWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  bool alive() const override { return !gone; }
  void run_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts.push_back(std::move(script));
  }
  std::size_t longest_script() const override { return script_limit; }
  std::size_t largest_response() const override { return response_limit; }
  Result<std::uint32_t> set_aside(std::string_view origin, ChannelBody body) override {
    return channel_data.put(0, origin, std::move(body));
  }
  std::optional<ChannelBody> take_set_aside(std::string_view origin, std::uint32_t data_id) override {
    return channel_data.take(origin, data_id);
  }

  std::vector<std::string> scripts;
  std::size_t script_limit = SIZE_MAX;
  std::size_t response_limit = SIZE_MAX;
  bool gone = false;
  ChannelDataStore channel_data{counting_random()};

 private:
  std::string label_;
  std::mutex mutex_;
};

// A shell as start-up makes it (the command groups, the channel group), with `grants` in place of
// the empty grant set and `key` as the invoke key; its diagnostic lines go to `log`. Calls come
// from the recording web view "main".
struct TestShell {
  std::ostringstream log;
  std::ostringstream log_only;  // the lines for the log alone
  StreamDiagnostics diagnostics{log, &log_only};
  std::unique_ptr<ShellManager> manager;
  std::shared_ptr<RecordingWebView> main = std::make_shared<RecordingWebView>("main");

  const Router& router() const { return manager->router; }
  // The lines written since the last call.
  std::string take_log() {
    std::string text = log.str();
    log.str({});
    return text;
  }
};
std::unique_ptr<TestShell> make_test_shell(GrantSet grants = {}, std::string key = "HelloWorldHelloWorld");

}  // namespace nuvro::testing
