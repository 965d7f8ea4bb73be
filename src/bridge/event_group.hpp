#pragma once

#include "bridge/command_group.hpp"
#include "bridge/page_events.hpp"

namespace nuvro {

// "event": pages listen to and emit shell events (listen, unlisten, emit, emit_to).
class EventGroup final : public CommandGroup {
 public:
  explicit EventGroup(PageEvents& events) : events_(events) {}
  std::string_view name() const override { return "event"; }
  std::optional<std::string> init_script() const override;
  CallHandling handle_group_call(DispatchedCall& call) override;

 private:
  PageEvents& events_;
};

// The page script that records a listener in the page's listener registry.
std::string listener_registration_script(std::string_view event, std::uint32_t id, const boost::json::value& target,
                                         std::uint32_t handler);

}  // namespace nuvro
