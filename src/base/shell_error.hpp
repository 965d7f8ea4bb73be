#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace nuvro {

// A failure of start-up or of window creation: a kind and the text that describes it, with the
// platform's own code of the failure where it has one (an HRESULT on Windows, an errno value on
// Linux).
class ShellError {
 public:
  enum class Kind { runtime, group_initialization, setup };

  // "runtime error: " and the window shell's or web view runtime's own message.
  static ShellError runtime(std::string_view message, std::error_code code = {});
  // A runtime error of a web view that could not be made: "failed to create webview: " and why.
  static ShellError creation_failed(std::string_view why, std::error_code code = {});
  // "failed to initialize plugin `name`: " and the group's message.
  static ShellError group_initialization(std::string_view group, std::string_view message);
  // "error encountered during setup hook: " and the hook's message.
  static ShellError setup(std::string_view message);

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }
  const std::error_code& code() const { return code_; }

 private:
  ShellError(Kind kind, std::string description, std::error_code code = {})
      : kind_(kind), description_(std::move(description)), code_(code) {}

  Kind kind_;
  std::string description_;
  std::error_code code_;
};

std::string_view kind_name(ShellError::Kind kind);

}  // namespace nuvro
