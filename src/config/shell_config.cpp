#include "config/shell_config.hpp"

#include "config/embedded_configuration.hpp"
#include "config/shell_config_json.hpp"
#include "content/asset_table.hpp"

namespace nuvro {

Result<BuiltConfiguration> build_shell_config(const IconSource* icons) {
  // The build has checked the configuration with the same reader: a failure here is a fault.
  auto read = shell_config_from_json(embedded_configuration_json, NUVRO_VERSION);
  if (!read) return Failure{"the compiled-in configuration: " + read.error()};
  BuiltConfiguration built;
  built.config = std::move(read->config);
  built.package = std::move(read->package);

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
