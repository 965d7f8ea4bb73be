#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro {

// A platform's own error code, kept as a value beside the text: an HRESULT on Windows, an errno
// value on Linux.
struct SystemErrorCode {
  enum class Kind { hresult, errno_value };
  Kind kind;
  std::int64_t value;

  bool operator==(const SystemErrorCode&) const = default;
};

// A failure of start-up or of window creation: a kind and the text that describes it.
class ShellError {
 public:
  enum class Kind { runtime, group_initialization, setup };

  // "runtime error: " and the window shell's or web view runtime's own message, with the
  // platform's code of the failure when it has one.
  static ShellError runtime(std::string_view message, std::optional<SystemErrorCode> code = std::nullopt);
  // "failed to initialize plugin `name`: " and the group's message.
  static ShellError group_initialization(std::string_view group, std::string_view message);
  // "error encountered during setup hook: " and the hook's message.
  static ShellError setup(std::string_view message);

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }
  const std::optional<SystemErrorCode>& code() const { return code_; }

 private:
  ShellError(Kind kind, std::string description, std::optional<SystemErrorCode> code = std::nullopt)
      : kind_(kind), description_(std::move(description)), code_(code) {}

  Kind kind_;
  std::string description_;
  std::optional<SystemErrorCode> code_;
};

std::string_view kind_name(ShellError::Kind kind);

}  // namespace nuvro
