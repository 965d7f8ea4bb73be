#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace nuvro::windows_platform {

// A file's Authenticode signature as WinVerifyTrust judges it, and the signer.
struct Authenticode {
  enum class State { unsigned_file, verified, not_verified };
  State state = State::unsigned_file;
  std::wstring subject;  // the signing certificate's whole subject ("CN=..., O=..., C=...")
  std::wstring issuer;   // and whole issuer
  std::vector<std::uint8_t> certificate;  // the signing certificate, DER-encoded
  bool microsoft_root = false;  // whether the signer's chain ends at one of Microsoft's own roots
  long error = 0;        // WinVerifyTrust's answer when not verified
};
Authenticode authenticode_of(const std::wstring& path);
// What WinVerifyTrust's answer and the thread's last error after it say of a file's signature:
// "no signature" is an unsigned file only when the detail says so too (a file that cannot be read,
// a signature that cannot be parsed, also answer "no signature").
Authenticode::State signature_state(long result, unsigned long detail);

// Whether `path` carries a valid signature by Microsoft: verified, and its chain ending at one of
// Microsoft's roots (a certificate that merely names Microsoft is anybody's).
Status<std::string> check_signed_by_microsoft(const std::wstring& path);
// Whether `path` carries a valid signature by the one certificate whose SHA-256 is
// `certificate_sha256` (64 hex digits): test builds pin their own throw-away certificate.
Status<std::string> check_signed_by_certificate(const std::wstring& path, const std::string& certificate_sha256);

// When the running program carries a signature, or was built to carry one (`signed_build`), the
// installer must carry a valid one with the same subject and issuer; an unsigned development build
// asks nothing of it.
Status<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer,
                                         bool signed_build);

}  // namespace nuvro::windows_platform
