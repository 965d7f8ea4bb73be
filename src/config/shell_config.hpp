#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "config/grant_set.hpp"
#include "config/package_info.hpp"
#include "config/permission_catalogue.hpp"
#include "config/window_entry.hpp"
#include "config/window_icon.hpp"
#include "base/result.hpp"
#include "base/web_address.hpp"

namespace nuvro {

class AssetTable;

// The service's web application, which the main window shows.
inline constexpr std::string_view web_application_address = "https://app.nuvro.com/";

enum class BridgePattern { brownfield };

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;
  bool freezePrototype = false;
  BridgePattern pattern = BridgePattern::brownfield;
  std::vector<boost::json::value> capabilities;
  std::optional<std::map<std::string, std::string>> responseHeaders;
};

struct LocalContentFolder {
  std::string path;
};
struct WebFrontEnd {
  WebAddress address;
};
using FrontEnd = std::variant<LocalContentFolder, WebFrontEnd>;

struct FixedRuntimeInstall {
  std::string relative_folder;
};
struct InstallerInstall {
  std::string installer;  // which installer the packager uses
  bool silent = true;
};
using WebviewInstallMode = std::variant<FixedRuntimeInstall, InstallerInstall>;

struct ShellConfig {
  std::string name;
  std::string version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  FrontEnd frontEnd;
  SecuritySettings security;
  boost::json::object groupSettings;
  WebviewInstallMode webviewInstallMode;
  std::vector<std::string> bundleIcons;
  std::string minimumDesktopSystemVersion;
  std::string minimumMobileSystemVersion;
};

// Everything start-up moves into the shared state.
struct BuiltConfiguration {
  ShellConfig config;
  PackageInfo package;
  std::optional<RgbaImage> default_window_icon;
  const AssetTable* assets = nullptr;
  PermissionCatalogue catalogue;
  GrantSet grants;
};

// Builds the compiled-in configuration. The only failure is a fault of the compiled-in values
// (an unparsable version or start address), reported as text. `icons` gives the default window
// icon's bitmaps where the platform has them.
Result<BuiltConfiguration> build_shell_config(const IconSource* icons);

}  // namespace nuvro
