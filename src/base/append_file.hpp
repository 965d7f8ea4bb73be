#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace nuvro {

// A file opened for appending. Each `append` is one write of the whole text, so that what was
// written before a crash is on disk and lines of two writers never interleave.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual Status<std::error_code> append(std::string_view text) = 0;
  // The size the file had when it was opened.
  virtual std::uint64_t size_when_opened() const = 0;
};

// Opens (creating it when missing) a file for appending, without following a link at its name:
// a link there is refused. Each platform layer has its own.
using AppendFileOpener =
    std::function<Result<std::unique_ptr<AppendFile>, std::error_code>(const std::filesystem::path& file)>;

}  // namespace nuvro
