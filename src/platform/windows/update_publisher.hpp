#pragma once

#include <string>

#include "base/result.hpp"

namespace nuvro::windows_platform {

// A file's Authenticode signature as WinVerifyTrust judges it, and the signer's name.
struct Authenticode {
  enum class State { unsigned_file, verified, not_verified };
  State state = State::unsigned_file;
  std::wstring publisher;  // the signing certificate's subject, as a simple name
  long error = 0;          // WinVerifyTrust's answer when not verified
};
Authenticode authenticode_of(const std::wstring& path);

// When the running program carries a signature, the installer must carry a valid one by the same
// publisher; an unsigned program (a development build) asks nothing of it.
Status<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer);

}  // namespace nuvro::windows_platform
