/*
 * Encodes error messages as JSON strings and runs a group's setup until it has succeeded once.
 */
#include "bridge/command_group.hpp"

#include <boost/json/serialize.hpp>

namespace nuvro {

CallAnswer CallAnswer::error(std::string_view message) {
  return failure_json(boost::json::serialize(boost::json::string_view(message)));
}

Status<> CommandGroup::initialize(const boost::json::value& config) {
  if (set_up_) return Done{};
  auto result = setup(config);
  // A failed setup leaves the flag unset, so the next call tries again.
  if (result) set_up_ = true;
  return result;
}

}  // namespace nuvro
