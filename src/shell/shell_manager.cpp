#include "shell/shell_manager.hpp"

#include <mutex>

#include "config/shell_config.hpp"
#include "shell/command_group_registry.hpp"
#include "shell/shell_events.hpp"
#include "shell/typed_state_registry.hpp"
#include "shell/web_view_context.hpp"
#include "shell/web_view_registry.hpp"

namespace nuvro {

struct ShellManager::Parts {
  BuiltConfiguration built;
  mutable std::mutex grants_mutex;
  InvokeKey invoke_key;
  std::string invoke_script;
  CommandGroupRegistry command_groups;
  TypedStateRegistry state;
  WebViewContextRegistry web_view_contexts;
  WebViewRegistry web_views;
  CustomSchemeRegistry custom_schemes;
  EventListeners event_listeners;
};

ShellManager::ShellManager(BuiltConfiguration built, InvokeKey invoke_key, std::string invoke_script)
    : parts_(new Parts{std::move(built), {}, std::move(invoke_key), std::move(invoke_script), {}, {}, {}, {}, {}, {}}) {}

ShellManager::~ShellManager() = default;

const ShellConfig& ShellManager::config() const { return parts_->built.config; }
const PackageInfo& ShellManager::package() const { return parts_->built.package; }
const std::optional<RgbaImage>& ShellManager::default_window_icon() const { return parts_->built.default_window_icon; }
const AssetTable& ShellManager::assets() const { return *parts_->built.assets; }

void ShellManager::with_grants(const std::function<void(const GrantSet&)>& use) const {
  std::lock_guard lock(parts_->grants_mutex);
  use(parts_->built.grants);
}

const InvokeKey& ShellManager::invoke_key() const { return parts_->invoke_key; }
const std::string& ShellManager::invoke_script() const { return parts_->invoke_script; }
CommandGroupRegistry& ShellManager::command_groups() { return parts_->command_groups; }
const CommandGroupRegistry& ShellManager::command_groups() const { return parts_->command_groups; }
TypedStateRegistry& ShellManager::state() { return parts_->state; }
const TypedStateRegistry& ShellManager::state() const { return parts_->state; }
WebViewContextRegistry& ShellManager::web_view_contexts() { return parts_->web_view_contexts; }
WebViewRegistry& ShellManager::web_views() { return parts_->web_views; }
const WebViewRegistry& ShellManager::web_views() const { return parts_->web_views; }
CustomSchemeRegistry& ShellManager::custom_schemes() { return parts_->custom_schemes; }
const CustomSchemeRegistry& ShellManager::custom_schemes() const { return parts_->custom_schemes; }
EventListeners& ShellManager::event_listeners() { return parts_->event_listeners; }

}  // namespace nuvro
