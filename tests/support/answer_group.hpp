#pragma once

#include <boost/json/value.hpp>

#include "bridge/command_group.hpp"

namespace nuvro::testing {

// The command group "answer": answers with whatever JSON text or bytes the call's body names.
class AnswerGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "answer"; }
  CallHandling handle_group_call(DispatchedCall& call) override {
    const auto& body = std::get<boost::json::value>(call.body).as_object();
    if (const auto* bytes = body.if_contains("bytes"))
      call.resolve_raw(std::vector<std::uint8_t>(bytes->to_number<std::size_t>(), 1));
    else
      call.resolve_json(std::string(body.at("json").as_string()));
    return CallHandling::handled;
  }
};

}  // namespace nuvro::testing
