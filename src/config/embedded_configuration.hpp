#pragma once

#include <string_view>

namespace nuvro {

// The configuration (src/config/nuvro.json) as the build checked and compiled it in.
extern const std::string_view embedded_configuration_json;

}  // namespace nuvro
