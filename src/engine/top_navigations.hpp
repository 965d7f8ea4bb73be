#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/offline_page.hpp"

namespace nuvro {

// How the runtime ended a top-level navigation, as a platform layer reads it.
struct NavigationEnd {
  bool success = false;
  std::optional<NetworkFailure> failure;  // a failure to reach the address, where it was one
  // The runtime ends other things the same way: a navigation that became a download, one that
  // another navigation replaced, one the runtime tries again by itself.
  bool ambiguous = false;
};

// Where a navigation that failed goes instead: the address that was asked for, and why it failed.
struct FailedNavigation {
  std::string address;
  NetworkFailure failure;
};

// The top-level navigations under way and what their ends mean. A failure that is plainly the
// network's shows the offline page at once; an ambiguous one waits a moment for what would explain
// it (a download, another navigation, a second completion that succeeded) and shows the offline
// page only when nothing did. The address kept is the one asked for, whatever it was redirected to.
class TopNavigations {
 public:
  using Id = std::uint64_t;

  // How long an ambiguous failure waits: longer than the runtime's own retry takes to complete
  // the same navigation again.
  static constexpr std::chrono::milliseconds ambiguity_wait{3000};
  // Navigations the runtime never said the end of are forgotten, oldest first, past this many.
  static constexpr std::size_t most_under_way = 32;

  // A navigation starts, or (`redirected`) goes on to another address. A new navigation replaces
  // any that were waiting to be judged.
  void started(Id id, std::string_view address, bool redirected);

  // What to do now that a navigation ended.
  struct Decision {
    enum class Kind { nothing, offline_page, wait };
    Kind kind = Kind::nothing;
    std::optional<FailedNavigation> failed;  // for offline_page
  };
  Decision completed(Id id, const NavigationEnd& end);

  // A download started: the navigations that were waiting became it.
  void download_started();

  // The wait of navigation `id` is over: where it goes, unless something explained it meanwhile.
  std::optional<FailedNavigation> waited(Id id);

 private:
  struct UnderWay {
    std::string address;
    std::optional<NetworkFailure> waiting;  // an ambiguous failure not yet judged
  };
  void drop_waiting();

  std::map<Id, UnderWay> under_way_;
};

}  // namespace nuvro
