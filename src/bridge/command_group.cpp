#include "bridge/command_group.hpp"

namespace nuvro {

Status<> CommandGroup::initialize(const boost::json::value& config, std::weak_ptr<ShellManager> shell) {
  shell_ = std::move(shell);
  if (set_up_) return Done{};
  auto result = setup(config);
  if (result) set_up_ = true;
  return result;
}

}  // namespace nuvro
