/*
 * Counts recent GPU exits to decide when to give up on the GPU, and keeps that choice as a file
 * whose first line is a runtime version.
 */
#include "engine/gpu_fallback.hpp"

#include <fstream>
#include <system_error>

namespace nuvro {

// Exits `span` old or older are dropped before counting: after exits at 0:00 and 1:00, one at 2:00
// makes two, not three.
bool GpuFallback::gpu_exited(Clock::time_point now) {
  while (!exits_.empty() && now - exits_.front() >= span) exits_.pop_front();
  exits_.push_back(now);
  return static_cast<int>(exits_.size()) >= repeated && turn_off();
}

bool GpuFallback::browser_ended(Clock::time_point now) {
  return !exits_.empty() && now - exits_.back() < span && turn_off();
}

// Both callers reach this last, after their own condition holds, and share the flag, so only one
// of them ever gets true, once.
bool GpuFallback::turn_off() {
  if (turned_off_) return false;
  turned_off_ = true;
  return true;
}

std::filesystem::path gpu_choice_file(const std::filesystem::path& data_folder) {
  return data_folder / "nuvro-gpu-off";
}

bool gpu_off_for(const std::filesystem::path& data_folder, std::string_view runtime_version) {
  std::ifstream file(gpu_choice_file(data_folder));
  std::string version;
  // An empty runtime version matches nothing, not even a file with an empty first line.
  return !runtime_version.empty() && std::getline(file, version) && version == runtime_version;
}

bool keep_gpu_off(const std::filesystem::path& data_folder, std::string_view runtime_version) {
  const std::filesystem::path file = gpu_choice_file(data_folder);
  std::filesystem::path part = file;
  // Written under another name and renamed afterwards, so that a failed write leaves the earlier
  // choice in place.
  part += ".part";
  {
    std::ofstream written(part, std::ios::trunc);
    written << runtime_version << '\n';
    written.flush();
    if (!written) return false;
  }
  // The block above has closed the stream by now; Windows can refuse to rename a file that is
  // still open.
  std::error_code renamed;
  std::filesystem::rename(part, file, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
  }
  return !renamed;
}

}  // namespace nuvro
