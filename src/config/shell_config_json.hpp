#pragma once

#include <string_view>

#include "config/package_info.hpp"
#include "config/shell_config.hpp"
#include "base/result.hpp"

namespace nuvro {

// The configuration as authored (src/config/nuvro.json) and read: the record and its package
// information.
struct ReadConfiguration {
  ShellConfig config;
  PackageInfo package;
};

// Reads the configuration's JSON text; `version` is the program's (the build's). Unknown, repeated
// and missing keys and values of the wrong kind are errors that name the key; so are a start
// address that is not an absolute https address and a version that is not a semantic version.
Result<ReadConfiguration> shell_config_from_json(std::string_view json_text, std::string_view version);

}  // namespace nuvro
