#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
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
  // Whether the certificates' revocation could not be checked (no list or responder reachable): the
  // signature verified otherwise. A revoked certificate does not verify.
  bool revocation_unchecked = false;
};
// Whether WinVerifyTrust's answer is that revocation could not be checked (no list or responder
// reachable) rather than that a certificate was revoked (CRYPT_E_REVOKED), which never verifies.
bool revocation_not_checked(long result);

// The signature of the file at `path`, read through `held` when given (a handle that keeps the
// file unchanged from the check to its use).
Authenticode authenticode_of(const std::wstring& path, HANDLE held = INVALID_HANDLE_VALUE);
// What WinVerifyTrust's answer and the thread's last error after it say of a file's signature:
// "no signature" is an unsigned file only when the detail says so too (a file that cannot be read,
// a signature that cannot be parsed, also answer "no signature").
Authenticode::State signature_state(long result, unsigned long detail);

// Whether a chain ends at one of Microsoft's roots, as `check` says for the policy
// CERT_CHAIN_POLICY_MICROSOFT_ROOT with a flag: with none it checks Microsoft's product roots, with
// MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG "Microsoft Root Certificate
// Authority 2011", the root of Microsoft's code-signing chains. Either one is Microsoft's.
using ChainPolicyCheck = std::function<bool(unsigned long flags)>;
bool reaches_microsoft_root(const ChainPolicyCheck& check);

// Whether `path` (read through `held` when given) carries a valid signature by Microsoft:
// verified, and its chain ending at one of Microsoft's roots (a certificate that merely names
// Microsoft is anybody's).
Status<std::string> check_signed_by_microsoft(const std::wstring& path, HANDLE held = INVALID_HANDLE_VALUE);
// Whether `path` carries a valid signature by the one certificate whose SHA-256 is
// `certificate_sha256` (64 hex digits): test builds pin their own throw-away certificate.
Status<std::string> check_signed_by_certificate(const std::wstring& path, const std::string& certificate_sha256,
                                                HANDLE held = INVALID_HANDLE_VALUE);

// When the running program carries a signature, or was built to carry one (`signed_build`), the
// installer must carry a valid one with the same subject and issuer; an unsigned development build
// asks nothing of it. What holds comes with a note for the log (empty, or that revocation could
// not be checked).
Result<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer,
                                         bool signed_build);

}  // namespace nuvro::windows_platform
