/*
 * Creates the command groups that are registered by name. EventGroup and ChannelGroup bring their
 * own classes; the others are NamedGroup objects, which carry a name and perhaps a page script but
 * inherit the base's handle_group_call, so a command sent to them comes back as not_handled.
 */
#include "bridge/builtin_groups.hpp"

#include "bridge/channel_group.hpp"
#include "bridge/event_group.hpp"
#include "bridge/page_scripts.hpp"

namespace nuvro {
namespace {

// A group known by name, with its page script; its commands belong to other builds.
class NamedGroup final : public CommandGroup {
 public:
  NamedGroup(std::string name, std::optional<std::string> script)
      : name_(std::move(name)), script_(std::move(script)) {}
  // The view points into name_, so it is valid only as long as the group lives.
  std::string_view name() const override { return name_; }
  std::optional<std::string> init_script() const override { return script_; }

 private:
  std::string name_;
  std::optional<std::string> script_;
};

}  // namespace

// The event group is built on `events` by reference, and the list order is the registration order.
std::vector<std::shared_ptr<CommandGroup>> builtin_command_groups(PageEvents& events) {
  return {
      std::make_shared<NamedGroup>("path", render_path_script()),
      std::make_shared<EventGroup>(events),
      std::make_shared<NamedGroup>("window", render_window_script()),
      std::make_shared<NamedGroup>("webview", std::nullopt),
      std::make_shared<NamedGroup>("app", std::nullopt),
      std::make_shared<NamedGroup>("resources", std::nullopt),
      std::make_shared<NamedGroup>("image", std::nullopt),
      std::make_shared<NamedGroup>("menu", std::nullopt),
  };
}

std::shared_ptr<CommandGroup> channel_command_group() { return std::make_shared<ChannelGroup>(); }

}  // namespace nuvro
