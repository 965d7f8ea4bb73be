#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/web_view_engine.hpp"
#include "support/fake_shell.hpp"
#include "support/recording_backend.hpp"

namespace nuvro::testing {

// A web view engine over a recording backend whose window thread and background thread are one
// queue, run on demand: what a request or message sets off runs to its end in `settle()`.
struct InlineEngine {
  std::unique_ptr<TestShell> shell = make_test_shell();
  std::deque<Task> work;
  RecordingBackend backend;
  std::shared_ptr<WebViewEngine> engine;

  explicit InlineEngine(const std::string& home_name) {
    const auto home = std::filesystem::temp_directory_path() / home_name;
    auto made = WebViewEngine::create(
        shell->manager->window_services().web_views, build_shell_config(nullptr)->config.windows.front(),
        WebViewEnvironment{home.string(), std::nullopt, std::nullopt},
        EngineThreads{[this](Task task) { work.push_back(std::move(task)); },
                      [this](Task task) { work.push_back(std::move(task)); }},
        [](const std::string&) {});
    if (!made) std::abort();
    engine = std::move(*made);
    engine->attach(backend);
  }
  void settle() {
    while (!work.empty()) {
      Task task = std::move(work.front());
      work.pop_front();
      task();
    }
  }
};

}  // namespace nuvro::testing
