/*
 * Walks one QuietMoment through quiet, download, front and quiet again, with time points made by
 * hand so that nothing waits; each step starts from the state the last one left.
 */
#include "engine/quiet_moment.hpp"

#include <gtest/gtest.h>

namespace nuvro {
namespace {

using namespace std::chrono_literals;

TEST(QuietMoment, ComesOnceTheWindowHasBeenQuietLongEnoughWithNoDownload) {
  const QuietMoment::Clock::time_point start{};
  QuietMoment moment;
  EXPECT_FALSE(moment.due_at()) << "a window in front is no quiet moment";
  moment.window_quiet(true, start);
  EXPECT_EQ(moment.due_at(), start + QuietMoment::wait);
  EXPECT_FALSE(moment.due(start + QuietMoment::wait - 1s));
  EXPECT_TRUE(moment.due(start + QuietMoment::wait));
  moment.window_quiet(true, start + 1min);  // still quiet: counted from the first time
  EXPECT_EQ(moment.due_at(), start + QuietMoment::wait);

  moment.downloads_running(1);
  EXPECT_FALSE(moment.due(start + 1h)) << "not while a download runs";
  // The quiet time has counted on through the download, so the moment is due at once when it ends,
  // without a fresh wait.
  moment.downloads_running(0);
  EXPECT_TRUE(moment.due(start + 1h));

  moment.window_quiet(false, start + 2min);  // in front again: counted afresh next time
  EXPECT_FALSE(moment.due(start + 1h));
  moment.window_quiet(true, start + 10min);
  EXPECT_EQ(moment.due_at(), start + 10min + QuietMoment::wait);
}

}  // namespace
}  // namespace nuvro
