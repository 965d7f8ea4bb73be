#pragma once

#include "bridge/command_group.hpp"

namespace nuvro {

// "__BEXIL_CHANNEL__": hands set-aside channel data back to the page that it was set aside for.
class ChannelGroup final : public CommandGroup {
 public:
  std::string_view name() const override;
  CallHandling handle_group_call(DispatchedCall& call) override;
};

}  // namespace nuvro
