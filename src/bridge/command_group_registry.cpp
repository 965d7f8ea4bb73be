/*
 * Keeps the command groups behind a mutex and runs their initialization from the settings object.
 * A group is initialized before it enters the list, so a failure in add leaves the list as it was.
 * Reinitialization works on a copy of the list, while the queries read the list under the lock.
 */
#include "bridge/command_group_registry.hpp"

#include <algorithm>

namespace nuvro {
namespace {

// Wraps a group's own error together with its name into a ShellError, so the caller can tell which
// group failed.
Status<ShellError> initialize(CommandGroup& group, const boost::json::object& settings) {
  const boost::json::value* config = settings.if_contains(group.name());
  auto result = group.initialize(config ? *config : boost::json::value(nullptr));
  if (!result) return Failure{ShellError::group_initialization(group.name(), result.error())};
  return Done{};
}

}  // namespace

Status<ShellError> CommandGroupRegistry::add(std::shared_ptr<CommandGroup> group, const boost::json::object& settings) {
  // Runs before the lock is taken, because the mutex is not recursive and a group that called back
  // into the registry while initializing would deadlock.
  if (auto initialized = initialize(*group, settings); !initialized) return initialized;
  std::lock_guard lock(mutex_);
  // Erasing first keeps names unique and moves a replaced group to the end: adding a new "a" to
  // [a, b] gives [b, a]. It must come before the move below, which empties `group`.
  std::erase_if(groups_, [&](const auto& existing) { return existing->name() == group->name(); });
  groups_.push_back(std::move(group));
  return Done{};
}

Status<ShellError> CommandGroupRegistry::reinitialize_all(const boost::json::object& settings) {
  std::vector<std::shared_ptr<CommandGroup>> groups;
  {
    // Copying the shared pointers keeps each group alive through the loop below, even if add
    // replaces it meanwhile.
    std::lock_guard lock(mutex_);
    groups = groups_;
  }
  // Stops at the first failure; groups earlier in the list have by then taken the new settings.
  for (const auto& group : groups)
    if (auto initialized = initialize(*group, settings); !initialized) return initialized;
  return Done{};
}

std::vector<std::string> CommandGroupRegistry::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(groups_.size());
  for (const auto& group : groups_) names.emplace_back(group->name());
  return names;
}

// The groups' init_script runs under the lock here, so an implementation must not call back into
// this registry. Groups that return nothing are skipped.
std::vector<std::string> CommandGroupRegistry::init_scripts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> scripts;
  for (const auto& group : groups_)
    if (auto script = group->init_script()) scripts.push_back(std::move(*script));
  return scripts;
}

}  // namespace nuvro
