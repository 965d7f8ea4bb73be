#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "config/shell_config.hpp"
#include "main/invoke_key.hpp"
#include "shell/command_group_registry.hpp"
#include "shell/shell_events.hpp"
#include "shell/typed_state_registry.hpp"
#include "shell/web_view_context.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro {

// The one shared record of a run: the configuration and its tables, the invoke key and the
// rendered invoke script, and the registries. Shared by reference counting until the process ends.
class ShellManager : public std::enable_shared_from_this<ShellManager> {
 public:
  ShellManager(BuiltConfiguration built, InvokeKey invoke_key, std::string invoke_script)
      : built_(std::move(built)), invoke_key_(std::move(invoke_key)), invoke_script_(std::move(invoke_script)) {}

  const ShellConfig& config() const { return built_.config; }
  const PackageInfo& package() const { return built_.package; }
  const std::optional<RgbaImage>& default_window_icon() const { return built_.default_window_icon; }
  const AssetTable& assets() const { return *built_.assets; }
  const PermissionCatalogue& catalogue() const { return built_.catalogue; }

  // Runs `use` with the grant set under its lock.
  template <class Use>
  auto with_grants(Use&& use) const {
    std::lock_guard lock(grants_mutex_);
    return use(built_.grants);
  }

  const InvokeKey& invoke_key() const { return invoke_key_; }
  const std::string& invoke_script() const { return invoke_script_; }

  CommandGroupRegistry& command_groups() { return command_groups_; }
  const CommandGroupRegistry& command_groups() const { return command_groups_; }
  TypedStateRegistry& state() { return state_; }
  WebViewContextRegistry& web_view_contexts() { return web_view_contexts_; }
  WebViewRegistry& web_views() { return web_views_; }
  const WebViewRegistry& web_views() const { return web_views_; }
  CustomSchemeRegistry& custom_schemes() { return custom_schemes_; }
  EventListeners& event_listeners() { return event_listeners_; }
  const CustomSchemeRegistry& custom_schemes() const { return custom_schemes_; }
  const TypedStateRegistry& state() const { return state_; }

 private:
  BuiltConfiguration built_;
  mutable std::mutex grants_mutex_;
  InvokeKey invoke_key_;
  std::string invoke_script_;
  CommandGroupRegistry command_groups_;
  TypedStateRegistry state_;
  WebViewContextRegistry web_view_contexts_;
  WebViewRegistry web_views_;
  CustomSchemeRegistry custom_schemes_;
  EventListeners event_listeners_;
};

// The process's command-line arguments, kept in the typed state; they change nothing.
struct CommandLineArguments {
  std::vector<std::string> values;
};

}  // namespace nuvro
