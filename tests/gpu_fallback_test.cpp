/*
 * Feeds scripted GPU exits and browser ends to a fresh GpuFallback at made-up times, and checks at
 * which of them, if at all, the GPU goes off. Separately, it writes the choice to a scratch folder
 * and reads it back under several runtime versions. No clock is waited on, since the caller passes
 * each time in.
 */
#include "engine/gpu_fallback.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace nuvro {
namespace {

using namespace std::chrono_literals;
using Clock = GpuFallback::Clock;

TEST(GpuFallback, RepeatedGpuExitsOrABrowserEndAfterOneTurnTheGpuOffOnce) {
  // What happens, seconds from the start: "g" a GPU exit, "b" the browser's end; and at which
  // happening the GPU goes off.
  const struct {
    const char* name;
    std::vector<std::pair<int, char>> happenings;
    // Zero is a real answer, so -1 stands for a GPU left on.
    int turned_off_at;  // index, or -1
  } cases[] = {
      {"three within two minutes", {{0, 'g'}, {30, 'g'}, {100, 'g'}}, 2},
      {"three, the first too long ago", {{0, 'g'}, {100, 'g'}, {121, 'g'}}, -1},
      {"the fourth after one fell out", {{0, 'g'}, {100, 'g'}, {121, 'g'}, {130, 'g'}}, 3},
      {"a browser end a minute after a GPU exit", {{0, 'g'}, {60, 'b'}}, 1},
      {"a browser end long after a GPU exit", {{0, 'g'}, {120, 'b'}}, -1},
      {"a browser end with no GPU exit", {{0, 'b'}, {5, 'b'}}, -1},
      {"once only", {{0, 'g'}, {1, 'g'}, {2, 'g'}, {3, 'g'}, {4, 'b'}}, 2},
  };
  // In the second case the exits at 0 and 121 are 121 seconds apart, so the third turns nothing
  // off; a fourth at 130 makes three within 30 seconds (100, 121, 130), at index 3.
  for (const auto& [name, happenings, turned_off_at] : cases) {
    SCOPED_TRACE(name);
    GpuFallback fallback;
    const Clock::time_point start{};
    int off = -1;
    for (size_t i = 0; i < happenings.size(); ++i) {
      const auto [at, what] = happenings[i];
      const bool now_off = what == 'g' ? fallback.gpu_exited(start + std::chrono::seconds(at))
                                       : fallback.browser_ended(start + std::chrono::seconds(at));
      if (now_off) {
        // The call reports true only for the happening that turns the GPU off, so later ones must
        // give false.
        EXPECT_EQ(off, -1) << "turned off twice";
        off = static_cast<int>(i);
      }
    }
    EXPECT_EQ(off, turned_off_at);
    EXPECT_EQ(fallback.turned_off(), turned_off_at >= 0);
  }
}

TEST(GpuFallback, TheChoiceIsKeptForTheRuntimeVersionItWasMadeOn) {
  const auto folder = std::filesystem::temp_directory_path() / ("nuvro-gpu-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would break the first expectation below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(gpu_off_for(folder, "145.0.3800.47")) << "nothing kept: the GPU is tried";
  ASSERT_TRUE(keep_gpu_off(folder, "145.0.3800.47"));
  EXPECT_TRUE(gpu_off_for(folder, "145.0.3800.47"));
  EXPECT_FALSE(gpu_off_for(folder, "146.0.3856.49")) << "a newer runtime tries the GPU again";
  EXPECT_FALSE(gpu_off_for(folder, "")) << "an unknown version is no version kept";
  EXPECT_FALSE(std::filesystem::exists(gpu_choice_file(folder).string() + ".part"));
  // A data folder that cannot be written keeps nothing, and says so.
  EXPECT_FALSE(keep_gpu_off(folder / "missing" / "deeper", "145.0.3800.47"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nuvro
