#include "support/fake_shell.hpp"

#include <algorithm>

#include "bridge/builtin_groups.hpp"
#include "bridge/channel_data_queue.hpp"
#include "shell/command_group_registry.hpp"
#include "shell/typed_state_registry.hpp"

namespace nuvro::testing {

RandomSource counting_random() {
  return [next = std::make_shared<std::uint32_t>(0)](std::span<std::uint8_t, 16> bytes) {
    std::fill(bytes.begin(), bytes.end(), 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(*next >> (8 * i));
    ++*next;
  };
}

std::shared_ptr<ShellManager> make_test_shell(GrantSet grants, std::string key) {
  auto built = build_shell_config(nullptr);
  built->grants = std::move(grants);
  auto shell = std::make_shared<ShellManager>(std::move(*built), InvokeKey(std::move(key)), "");
  for (auto& group : builtin_command_groups()) (void)shell->command_groups().add(group, {}, shell);
  (void)shell->command_groups().add(channel_command_group(), {}, shell);
  shell->state().insert<ChannelDataQueue>(counting_random());
  shell->custom_schemes().add("bexil");
  shell->custom_schemes().add("ipc");
  shell->web_views().add(std::make_shared<RecordingWebView>("main"));
  return shell;
}

}  // namespace nuvro::testing
