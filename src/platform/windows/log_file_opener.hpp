#pragma once

#include "base/append_file.hpp"

namespace nuvro::windows_platform {

// Opens a file for appending (FILE_APPEND_DATA, so that every write lands at the end) with
// FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction at its name is opened as itself and
// then refused, never followed. Other programs may read, and rename it while it is open.
Result<std::unique_ptr<AppendFile>, std::error_code> open_append_file(const std::filesystem::path& file);

}  // namespace nuvro::windows_platform
