/*
 * Builds each kind of error by putting a fixed prefix before the caller's message, so the
 * description is complete once it is made.
 */
#include "base/shell_error.hpp"

#include "base/text.hpp"

namespace nuvro {

ShellError ShellError::runtime(std::string_view message, std::error_code code) {
  return {Kind::runtime, concat({"runtime error: ", message}), code};
}

ShellError ShellError::creation_failed(std::string_view why, std::error_code code) {
  // Goes through runtime(), so the prefixes stack: "no memory" becomes "runtime error: failed to
  // create webview: no memory".
  return runtime(concat({"failed to create webview: ", why}), code);
}

ShellError ShellError::group_initialization(std::string_view group, std::string_view message) {
  return {Kind::group_initialization, concat({"failed to initialize plugin `", group, "`: ", message})};
}

ShellError ShellError::setup(std::string_view message) {
  return {Kind::setup, concat({"error encountered during setup hook: ", message})};
}

std::string_view kind_name(ShellError::Kind kind) {
  switch (kind) {
    case ShellError::Kind::runtime:
      return "runtime";
    case ShellError::Kind::group_initialization:
      return "group initialization";
    case ShellError::Kind::setup:
      return "setup";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace nuvro
