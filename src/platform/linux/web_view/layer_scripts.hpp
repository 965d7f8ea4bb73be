#pragma once

#include <string_view>

// The Linux layer's own page scripts (src/platform/linux/web_view/scripts/), compiled into the program.
namespace nuvro::linux_platform::scripts {
extern const std::string_view host_page_js;
// The file of a drop at an index the page layer counted (`__RAW_index__`).
extern const std::string_view dropped_file_js;
}  // namespace nuvro::linux_platform::scripts
