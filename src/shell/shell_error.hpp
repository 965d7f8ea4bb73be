#pragma once

#include <string>
#include <string_view>

namespace nuvro {

// A failure of start-up or of window creation: a kind and the text that describes it.
class ShellError {
 public:
  enum class Kind { runtime, group_initialization, setup };

  // "runtime error: " and the window shell's or web view runtime's own message.
  static ShellError runtime(std::string_view message);
  // "failed to initialize plugin `name`: " and the group's message.
  static ShellError group_initialization(std::string_view group, std::string_view message);
  // "error encountered during setup hook: " and the hook's message.
  static ShellError setup(std::string_view message);

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }

 private:
  ShellError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

  Kind kind_;
  std::string description_;
};

std::string_view kind_name(ShellError::Kind kind);

}  // namespace nuvro
