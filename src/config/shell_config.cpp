#include "config/shell_config.hpp"

#include "content/asset_table.hpp"

namespace nuvro {
namespace {

WindowEntry main_window_entry() {
  WindowEntry main;
  main.label = "main";
  main.url = WindowUrl::from_text(std::string(web_application_address));
  main.title = "Nuvro";
  main.width = 1280;
  main.height = 820;
  main.minWidth = 1024;
  main.minHeight = 680;
  main.center = true;
  return main;
}

}  // namespace

Result<BuiltConfiguration> build_shell_config(const IconSource* icons) {
  BuiltConfiguration built;
  ShellConfig& config = built.config;
  config.name = "Nuvro";
  config.version = NUVRO_VERSION;  // the project's version, from the build
  config.identifier = "com.nuvro.desktop";
  config.windows = {main_window_entry()};
  config.frontEnd = LocalContentFolder{"../dist"};
  config.webviewInstallMode = InstallerInstall{"download-bootstrapper", true};
  config.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.minimumDesktopSystemVersion = "10.13";
  config.minimumMobileSystemVersion = "15.0";

  const WindowUrl& start = config.windows.front().url;
  if (start.kind != WindowUrl::Kind::external || start.external.scheme() != "https")
    return Failure{"the start address " + start.text + " is not an absolute https address"};

  auto version = parse_semantic_version(config.version);
  if (!version) return Failure{"invalid version " + config.version + ": " + version.error()};
  built.package =
      PackageInfo{config.name, std::move(*version), "Nuvro Technology, Inc.", "Nuvro for desktop", "nuvro-desktop"};

  if (icons) {
    if (auto bitmaps = icons->load_default_icon()) {
      if (auto image = rgba_icon_from_bitmaps(std::move(*bitmaps))) built.default_window_icon = std::move(*image);
    }
  }
  built.assets = &embedded_asset_table();
  built.catalogue = build_permission_catalogue();
  return built;
}

}  // namespace nuvro
