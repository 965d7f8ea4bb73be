/*
 * Chooses between ending the run and recovering, and words the line that reports it.
 */
#include "engine/browser_ends.hpp"

namespace nuvro {

BrowserEnds::Decision BrowserEnds::ended(const std::string& why, std::string_view recovery, bool while_opening,
                                         bool remakes_while_opening, std::chrono::steady_clock::time_point now) {
  // Returns before ends_ records anything, so this end does not make a later one a repeat.
  if (while_opening && !remakes_while_opening) return {true, why};
  if (ends_.again(now)) return {true, why + " again within a minute"};
  return {false, why + "; " + std::string(recovery)};
}

}  // namespace nuvro
