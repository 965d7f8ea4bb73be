/*
 * Makes errors by pairing a kind with a message under a fixed prefix, so callers pass only the
 * detail.
 */
#include "shell/shell_error.hpp"

namespace nuvro {

ShellError ShellError::runtime(std::string_view message) {
  return {Kind::runtime, "runtime error: " + std::string(message)};
}

ShellError ShellError::group_initialization(std::string_view group, std::string_view message) {
  // Group "fs" with message "denied" gives "failed to initialize plugin `fs`: denied".
  return {Kind::group_initialization,
          "failed to initialize plugin `" + std::string(group) + "`: " + std::string(message)};
}

ShellError ShellError::setup(std::string_view message) {
  return {Kind::setup, "error encountered during setup hook: " + std::string(message)};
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
  // Reached only by a value outside the enumerators handled above.
  return "unknown";
}

}  // namespace nuvro
