#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace nuvro {

// Keeps one kind of line, repeated by one source (a document that floods the shell with faulty
// calls), from pushing everything else out of the log: the first lines of a source are written,
// then its further lines are held back, with one line to say so and a count once a period.
// Sources beyond a bound share one. Safe for several threads at once.
class RepeatedLines {
 public:
  static constexpr std::size_t default_first_lines = 10;
  static constexpr std::chrono::seconds default_period{60};
  static constexpr std::size_t default_sources = 64;
  static constexpr std::string_view other_sources = "other documents";

  explicit RepeatedLines(std::size_t first_lines = default_first_lines,
                         std::chrono::steady_clock::duration period = default_period,
                         std::size_t sources = default_sources)
      : first_lines_(first_lines), period_(period), sources_(sources) {}

  // What to write for one more line of `source`: the line itself, or not; that lines of the source
  // are held back from now on; and how many were held back since the last count, when a count is
  // due. `source` is the key the counts go by, `other_sources` when too many sources came.
  struct Turn {
    bool write = true;
    bool holding_back_from_now = false;
    std::uint64_t held_back = 0;
    std::string source;
  };
  Turn next(std::string_view source, std::chrono::steady_clock::time_point now);

 private:
  struct Source {
    std::size_t written = 0;
    std::uint64_t held_back = 0;
    bool holding_back = false;
    std::chrono::steady_clock::time_point last_count{};
  };

  std::size_t first_lines_;
  std::chrono::steady_clock::duration period_;
  std::size_t sources_;
  std::mutex mutex_;
  std::map<std::string, Source, std::less<>> by_source_;
};

}  // namespace nuvro
