#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro {

// The web view without the GPU, after the GPU has failed it. The runtime makes its GPU process
// again by itself after it exits, but a GPU that keeps failing (a driver, a remote session, a
// machine woken from sleep) leaves a blank or flickering window, or takes the browser down with
// it. After `repeated` GPU exits within `span`, or a browser end within `span` of one, the web
// view is made again with the GPU off; the choice is kept for the runtime version it was made on,
// so that every later copy starts with the same browser arguments (copies that share a data folder
// share its browser process, and one with other arguments cannot join it), and a newer runtime
// tries the GPU again.
class GpuFallback {
 public:
  static constexpr int repeated = 3;
  static constexpr std::chrono::minutes span{2};
  using Clock = std::chrono::steady_clock;

  // The runtime's GPU process exited; true when the GPU is to be turned off now (once).
  bool gpu_exited(Clock::time_point now = Clock::now());
  // The browser process ended; true when a GPU exit came shortly before, and the GPU is to be off
  // in the web view made next (once).
  bool browser_ended(Clock::time_point now = Clock::now());
  bool turned_off() const { return turned_off_; }

 private:
  bool turn_off();
  std::deque<Clock::time_point> exits_;  // the GPU exits within the span, oldest first
  bool turned_off_ = false;
};

// The argument that keeps the browser off the GPU.
inline constexpr std::string_view gpu_off_argument = "--disable-gpu";

// The file in the web view's data folder that names the runtime version the GPU is off for.
std::filesystem::path gpu_choice_file(const std::filesystem::path& data_folder);
// Whether the GPU is off for `runtime_version`, by what the data folder keeps; a file naming
// another version, or none, means the GPU is tried.
bool gpu_off_for(const std::filesystem::path& data_folder, std::string_view runtime_version);
// Keeps the choice for `runtime_version`; false when the file cannot be written (the web view is
// made without the GPU all the same, and the next start tries it again).
bool keep_gpu_off(const std::filesystem::path& data_folder, std::string_view runtime_version);

}  // namespace nuvro
