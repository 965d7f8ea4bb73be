#pragma once

#include <chrono>
#include <optional>

namespace nuvro {

// When a web view may be let go of and made again without the user noticing (on a newer runtime,
// whose updater removes the running version's files within about half an hour): its window has
// been minimised or in the background for `wait`, and no download is running.
class QuietMoment {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes wait{5};

  explicit QuietMoment(Clock::duration waited = wait) : wait_(waited) {}

  // The window is minimised or in the background (quiet), or in front again.
  void window_quiet(bool quiet, Clock::time_point now = Clock::now());
  // How many downloads are running.
  void downloads_running(int count) { downloads_ = count; }

  // When the moment comes if nothing changes; nothing while the window is in front or a download
  // runs.
  std::optional<Clock::time_point> due_at() const;
  bool due(Clock::time_point now = Clock::now()) const {
    const auto at = due_at();
    return at && now >= *at;
  }

 private:
  Clock::duration wait_;
  std::optional<Clock::time_point> quiet_since_;
  int downloads_ = 0;
};

}  // namespace nuvro
