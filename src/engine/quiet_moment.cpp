/*
 * Tracks since when the window has been quiet and derives from it when the web view may be remade.
 */
#include "engine/quiet_moment.hpp"

namespace nuvro {

void QuietMoment::window_quiet(bool quiet, Clock::time_point now) {
  if (!quiet) {
    quiet_since_.reset();
  } else if (!quiet_since_) {
    // Only the first quiet report sets the time; repeated ones must not push the moment back.
    quiet_since_ = now;
  }
}

std::optional<QuietMoment::Clock::time_point> QuietMoment::due_at() const {
  if (!quiet_since_ || downloads_ > 0) return std::nullopt;
  return *quiet_since_ + wait_;
}

}  // namespace nuvro
