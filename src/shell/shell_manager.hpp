#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/invoke_key.hpp"

namespace nuvro {

struct BuiltConfiguration;
struct ShellConfig;
struct PackageInfo;
struct RgbaImage;
struct GrantSet;
class AssetTable;
class CommandGroupRegistry;
class CustomSchemeRegistry;
class EventListeners;
class TypedStateRegistry;
class WebViewContextRegistry;
class WebViewRegistry;

// The one shared record of a run: the configuration and its tables, the invoke key and the
// rendered invoke script, and the registries. Shared by reference counting until the process ends.
// A file includes the headers of the parts it uses: this one names them only.
class ShellManager : public std::enable_shared_from_this<ShellManager> {
 public:
  ShellManager(BuiltConfiguration built, InvokeKey invoke_key, std::string invoke_script);
  ~ShellManager();
  ShellManager(const ShellManager&) = delete;
  ShellManager& operator=(const ShellManager&) = delete;

  const ShellConfig& config() const;                         // config/shell_config.hpp
  const PackageInfo& package() const;                        // config/package_info.hpp
  const std::optional<RgbaImage>& default_window_icon() const;  // config/window_icon.hpp
  const AssetTable& assets() const;                          // content/asset_table.hpp

  // Runs `use` with the grant set (config/grant_set.hpp) under its lock.
  void with_grants(const std::function<void(const GrantSet&)>& use) const;

  const InvokeKey& invoke_key() const;
  const std::string& invoke_script() const;

  CommandGroupRegistry& command_groups();  // shell/command_group_registry.hpp
  const CommandGroupRegistry& command_groups() const;
  TypedStateRegistry& state();  // shell/typed_state_registry.hpp
  const TypedStateRegistry& state() const;
  WebViewContextRegistry& web_view_contexts();  // shell/web_view_context.hpp
  WebViewRegistry& web_views();                 // shell/web_view_registry.hpp
  const WebViewRegistry& web_views() const;
  CustomSchemeRegistry& custom_schemes();  // shell/web_view_registry.hpp
  const CustomSchemeRegistry& custom_schemes() const;
  EventListeners& event_listeners();  // shell/shell_events.hpp

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The process's command-line arguments, kept in the typed state; they change nothing.
struct CommandLineArguments {
  std::vector<std::string> values;
};

}  // namespace nuvro
