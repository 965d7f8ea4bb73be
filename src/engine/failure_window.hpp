#pragma once

#include <chrono>
#include <optional>

namespace nuvro {

// The rule for failures the shell recovers from (a page that crashes, a browser that ends): the
// first is recovered from; another within a minute of the last is no passing accident, and ends
// the run. One rule for both platforms and every such failure.
class FailureWindow {
 public:
  static constexpr std::chrono::minutes window{1};

  // Whether this failure comes within the window of the one before; it is the last one from now.
  bool again(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    const bool within = last_ && now - *last_ < window;
    last_ = now;
    return within;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace nuvro
