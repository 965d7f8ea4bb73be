#pragma once

#include <string>

#include "base/result.hpp"

namespace nuvro::windows_platform {

// A file's Authenticode signature as WinVerifyTrust judges it, and the signer.
struct Authenticode {
  enum class State { unsigned_file, verified, not_verified };
  State state = State::unsigned_file;
  std::wstring subject;  // the signing certificate's whole subject ("CN=..., O=..., C=...")
  std::wstring issuer;   // and whole issuer
  long error = 0;        // WinVerifyTrust's answer when not verified
};
Authenticode authenticode_of(const std::wstring& path);

// When the running program carries a signature, or was built to carry one (`signed_build`), the
// installer must carry a valid one with the same subject and issuer; an unsigned development build
// asks nothing of it.
Status<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer,
                                         bool signed_build);

}  // namespace nuvro::windows_platform
