#pragma once

#include <string_view>

// The Linux layer's own page scripts (src/platform/linux/scripts/), compiled into the program.
namespace nuvro::linux_platform::scripts {
extern const std::string_view host_page_js;
}  // namespace nuvro::linux_platform::scripts
