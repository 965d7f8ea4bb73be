#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "engine/failure_window.hpp"

namespace nuvro {

// What the shell does when the browser process of its web views ends while their windows are open,
// one rule for both platform layers, which only report the end and do as told: the first end is
// recovered from by making the web views again; another within a minute of the last ends the run;
// an end while a window is still being opened is the start's failure where the layer cannot make a
// web view again mid-creation.
class BrowserEnds {
 public:
  struct Decision {
    bool end_run = false;
    std::string line;  // what the run says, on standard error and in the log
  };

  // `why`: what ended and how ("nuvro: the web view runtime ended unexpectedly (...)");
  // `recovery`: what is done instead, as the layer says it ("opening its windows again").
  Decision ended(const std::string& why, std::string_view recovery, bool while_opening, bool remakes_while_opening,
                 std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  FailureWindow ends_;
};

}  // namespace nuvro
