#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "bridge/routing.hpp"
#include "shell/result.hpp"

namespace nuvro {

class ShellManager;

// A named handler of the commands "plugin:<name>|<command>".
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  virtual std::string_view name() const = 0;
  // The script this group places into every page, if any.
  virtual std::optional<std::string> init_script() const { return std::nullopt; }

  // The first call runs the group's one-time setup with its configuration value (null when the
  // configuration has none); later calls only refresh the group's reference to the shell.
  Status<> initialize(const boost::json::value& config, std::weak_ptr<ShellManager> shell);

  // Handles "plugin:<name>|<call.command>". When it returns handled, the group has answered the
  // call or will answer it later (it took the resolver); otherwise it has left the resolver alone.
  // Runs while the group registry is locked: it must not call back into the registry.
  virtual CallHandling handle_group_call(DispatchedCall&) { return CallHandling::not_handled; }

 protected:
  virtual Status<> setup(const boost::json::value& /*config*/) { return Done{}; }
  std::shared_ptr<ShellManager> shell() const { return shell_.lock(); }

 private:
  bool set_up_ = false;
  std::weak_ptr<ShellManager> shell_;
};

}  // namespace nuvro
