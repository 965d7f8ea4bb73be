#pragma once

#include "base/append_file.hpp"

namespace nuvro::linux_platform {

// Opens a file for appending with O_NOFOLLOW (a link at its name is refused), readable by its owner
// only; each append is one write(2) in O_APPEND mode.
Result<std::unique_ptr<AppendFile>, std::error_code> open_append_file(const std::filesystem::path& file);

}  // namespace nuvro::linux_platform
