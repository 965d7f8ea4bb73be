/*
 * Builds the shell that tests send calls to, with the given grants and key and a predictable
 * random source.
 */
#include "support/fake_shell.hpp"

#include <algorithm>

#include "bridge/builtin_groups.hpp"
#include "bridge/command_group_registry.hpp"

namespace nuvro::testing {

RandomSource counting_random() {
  // The counter is shared by copies of the returned function, so ids never restart. It fills the
  // first four bytes, lowest first: 258 gives 2, 1, 0, 0.
  return [next = std::make_shared<std::uint32_t>(0)](std::span<std::uint8_t, 16> bytes) {
    std::fill(bytes.begin(), bytes.end(), 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(*next >> (8 * i));
    ++*next;
  };
}

std::unique_ptr<TestShell> make_test_shell(GrantSet grants, std::string key) {
  auto shell = std::make_unique<TestShell>();
  auto built = build_shell_config(nullptr);
  built->grants = std::move(grants);
  shell->manager = std::make_unique<ShellManager>(std::move(*built), InvokeKey(std::move(key)), "", counting_random(),
                                                  shell->diagnostics);
  for (auto& group : builtin_command_groups(shell->manager->page_events))
    (void)shell->manager->command_groups.add(group, {});
  (void)shell->manager->command_groups.add(channel_command_group(), {});
  shell->manager->page_events.add_web_view(shell->main);
  return shell;
}

}  // namespace nuvro::testing
