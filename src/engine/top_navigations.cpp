/*
 * Follows each top-level navigation by id from its start to a verdict. An ambiguous failure stays
 * in the map with its reason until `waited` collects it, or until a new navigation, a download or
 * a later completion settles it. Nothing here runs a timer: the caller acts on `wait` and calls
 * `waited` itself.
 */
#include "engine/top_navigations.hpp"

namespace nuvro {

void TopNavigations::started(Id id, std::string_view address, bool redirected) {
  // A redirect keeps the id of the navigation it continues, and the address that was asked for.
  if (redirected || under_way_.contains(id)) {
    // A redirect whose start was not recorded is entered with the address it goes to, the only one
    // known.
    if (!under_way_.contains(id)) under_way_[id] = UnderWay{std::string(address), std::nullopt};
    return;
  }
  drop_waiting();
  under_way_[id] = UnderWay{std::string(address), std::nullopt};
  // The map is ordered by id, so a 33rd entry pushes out the lowest id.
  if (under_way_.size() > most_under_way) under_way_.erase(under_way_.begin());
}

TopNavigations::Decision TopNavigations::completed(Id id, const NavigationEnd& end) {
  const auto known = under_way_.find(id);
  if (known == under_way_.end()) return {};
  if (end.success || !end.failure) {
    under_way_.erase(known);  // a second completion that succeeded ends a wait too
    return {};
  }
  if (end.ambiguous) {
    known->second.waiting = end.failure;
    return {Decision::Kind::wait, std::nullopt};
  }
  // The address is moved out before the erase, which destroys the entry.
  FailedNavigation failed{std::move(known->second.address), *end.failure};
  under_way_.erase(known);
  return {Decision::Kind::offline_page, std::move(failed)};
}

void TopNavigations::download_started() { drop_waiting(); }

std::optional<FailedNavigation> TopNavigations::waited(Id id) {
  const auto known = under_way_.find(id);
  if (known == under_way_.end()) return std::nullopt;
  // An entry without a reason has no failure waiting, and stays under way.
  const auto reason = known->second.waiting;
  if (!reason) return std::nullopt;
  FailedNavigation failed{std::move(known->second.address), *reason};
  under_way_.erase(known);
  return failed;
}

void TopNavigations::drop_waiting() {
  std::erase_if(under_way_, [](const auto& navigation) { return navigation.second.waiting.has_value(); });
}

}  // namespace nuvro
