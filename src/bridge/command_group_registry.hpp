#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "bridge/command_group.hpp"
#include "base/result.hpp"
#include "base/shell_error.hpp"

namespace nuvro {

// The registered command groups, in registration order, behind their own lock.
class CommandGroupRegistry {
 public:
  // Initializes the group with its entry of `settings` (null when absent), then replaces any
  // group of the same name by appending the new one at the end.
  Status<ShellError> add(std::shared_ptr<CommandGroup> group, const boost::json::object& settings);
  // Initializes every group once more, in registration order.
  Status<ShellError> reinitialize_all(const boost::json::object& settings);

  std::vector<std::string> names() const;
  // The page scripts of the groups that carry one, in registration order.
  std::vector<std::string> init_scripts() const;

  // Runs `use` with the first group of that name (nullptr when none) while holding the
  // registry lock, so calls into groups are serialised.
  template <class Use>
  auto with_group(std::string_view name, Use&& use) const {
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_)
      if (group->name() == name) return use(group.get());
    return use(static_cast<CommandGroup*>(nullptr));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CommandGroup>> groups_;
};

}  // namespace nuvro
