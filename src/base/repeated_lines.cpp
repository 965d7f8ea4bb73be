/*
 * Decides, source by source, whether a line is written or held back and counted, under one lock.
 */
#include "base/repeated_lines.hpp"

namespace nuvro {

RepeatedLines::Turn RepeatedLines::next(std::string_view source, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = by_source_.find(source);
  if (found == by_source_.end()) {
    // With sources_ at 2, a third source and later newcomers share one entry and its counts.
    if (by_source_.size() >= sources_) source = other_sources;
    found = by_source_.try_emplace(std::string(source)).first;
  }
  Turn turn;
  turn.source = found->first;
  Source& state = found->second;
  if (state.written < first_lines_) {
    ++state.written;
    return turn;
  }
  turn.write = false;
  if (!state.holding_back) {
    turn.holding_back_from_now = true;
    state.holding_back = true;
    state.last_count = now;
  }
  ++state.held_back;
  // Checked only when a line arrives, so a source gone quiet keeps its count.
  if (now - state.last_count >= period_) {
    turn.held_back = state.held_back;
    state.held_back = 0;
    state.last_count = now;
  }
  return turn;
}

}  // namespace nuvro
