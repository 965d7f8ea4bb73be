/*
 * Judges Authenticode signatures with WinVerifyTrust and decides from them whether a file is
 * acceptable. A path, with an open handle where the caller has one, goes through authenticode_of,
 * which asks verify_file for a pass with revocation and, if only that could not be checked, a
 * second without. A pass that verifies copies the signer's details out of the trust state before
 * closing it, so the checks at the end compare plain values. Their refusals come back as text.
 */
#include "platform/windows/update/update_publisher.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cctype>
#include <cstdio>

#include "base/text.hpp"
#include "platform/windows/update/update_crypto.hpp"
#include "platform/windows/wide_text.hpp"
#include "update/update_feed.hpp"

namespace nuvro::windows_platform {
namespace {

// The first call gives the length with its terminator, the second fills the text, and the
// terminator is cut off: for "CN=A" both answer 5 and 4 characters stay. A length of 1 is an empty
// name.
std::wstring name_text(CERT_NAME_BLOB* name) {
  const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  const DWORD size = CertNameToStrW(X509_ASN_ENCODING, name, type, nullptr, 0);
  if (size <= 1) return {};
  std::wstring text(size, L'\0');
  text.resize(CertNameToStrW(X509_ASN_ENCODING, name, type, text.data(), size) - 1);
  return text;
}

// The signing certificate's whole subject and issuer: a name alone is what any authority issues
// to anyone who asks for it.
void read_signer(HANDLE state, Authenticode& found) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  // Leaving early keeps the subject empty, which verify_file refuses. What is read below belongs
  // to the trust state, so it is copied before verify_file closes that state.
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return;
  const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
  found.subject = name_text(&certificate->pCertInfo->Subject);
  found.issuer = name_text(&certificate->pCertInfo->Issuer);
  found.certificate.assign(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
  if (const CERT_CHAIN_CONTEXT* chain = signer->pChainContext) {
    found.microsoft_root = reaches_microsoft_root([chain](unsigned long flags) {
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.dwFlags = flags;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof status;
      // The call's own answer only says that the policy could be evaluated; the verdict is in
      // dwError, so both are needed.
      return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &policy, &status) &&
             status.dwError == 0;
    });
  }
}

// Names from a certificate are outside text: quoted and escaped, as they go into logs.
std::string signer_text(const Authenticode& signature) {
  return quoted_for_log(to_utf8_lossy(signature.subject), 256) + " (issued by " +
         quoted_for_log(to_utf8_lossy(signature.issuer), 256) + ")";
}

// Eight digits of the 32-bit code: TRUST_E_NOSIGNATURE gives "0x800B0100", ten characters, which
// fit in 16 with the terminator.
std::string hex_code(long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

Authenticode::State signature_state(long result, unsigned long detail) {
  if (result == ERROR_SUCCESS) return Authenticode::State::verified;
  // A wrong unsigned_file would cost most: in a build not meant to be signed, check_same_publisher
  // asks nothing of the installer once the program has that state. So TRUST_E_NOSIGNATURE with
  // ERROR_ACCESS_DENIED as detail becomes not_verified.
  const bool unsigned_detail = detail == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
                               detail == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
                               detail == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN);
  if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) && unsigned_detail) return Authenticode::State::unsigned_file;
  return Authenticode::State::not_verified;
}

bool reaches_microsoft_root(const ChainPolicyCheck& check) {
  return check(0) || check(MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG);
}

namespace {

// One verification of the file; `revocation` checks the whole chain but its root against the
// revocation lists and responders (fetched where needed) when true.
Authenticode verify_file(const std::wstring& path, HANDLE held, bool revocation, LONG& result) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  file.hFile = held;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = revocation ? WTD_REVOKE_WHOLECHAIN : WTD_REVOKE_NONE;
  data.dwProvFlags = revocation ? WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : WTD_CACHE_ONLY_URL_RETRIEVAL;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // The caller may have left the handle anywhere in the file, and a second pass uses the same one
  // again.
  if (held != INVALID_HANDLE_VALUE) SetFilePointer(held, 0, nullptr, FILE_BEGIN);
  // Cleared so that an error left by an earlier call cannot pass for this one's detail, which is
  // read right after the call.
  SetLastError(ERROR_SUCCESS);
  result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const DWORD detail = GetLastError();

  Authenticode found;
  found.state = signature_state(result, detail);
  if (found.state == Authenticode::State::verified) {
    read_signer(data.hWVTStateData, found);
    // Two empty names would compare equal in check_same_publisher, so a verified signature without
    // a readable subject is turned down here.
    if (found.subject.empty()) {
      found.state = Authenticode::State::not_verified;
      found.error = static_cast<LONG>(TRUST_E_NO_SIGNER_CERT);
    }
  } else if (found.state == Authenticode::State::not_verified) {
    found.error = result;
  }
  // Runs on each outcome, after read_signer, to free what the verify action kept in hWVTStateData;
  // its answer is not stored, so `result` stays the verdict.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return found;
}

}  // namespace

bool revocation_not_checked(long result) {
  // These codes earn a second pass in authenticode_of. CRYPT_E_REVOKED must stay out, or a revoked
  // certificate would be judged again with revocation off.
  return result == static_cast<LONG>(CERT_E_REVOCATION_FAILURE) || result == static_cast<LONG>(CRYPT_E_REVOCATION_OFFLINE) ||
         result == static_cast<LONG>(CRYPT_E_NO_REVOCATION_CHECK);
}

// A revoked certificate never verifies. Where revocation cannot be checked (offline, no list
// reachable), the signature is judged without it and that is said.
Authenticode authenticode_of(const std::wstring& path, HANDLE held) {
  LONG result = ERROR_SUCCESS;
  Authenticode found = verify_file(path, held, true, result);
  if (found.state != Authenticode::State::not_verified || !revocation_not_checked(result)) return found;
  // The second pass replaces the first wholly, error included. CRYPT_E_REVOCATION_OFFLINE followed
  // by ERROR_SUCCESS gives verified with revocation_unchecked set; followed by
  // CERT_E_UNTRUSTEDROOT it gives not_verified with that code and the mark unset.
  found = verify_file(path, held, false, result);
  found.revocation_unchecked = found.state == Authenticode::State::verified;
  return found;
}

Result<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer,
                                         bool signed_build) {
  const Authenticode program = authenticode_of(running_program);
  if (program.state == Authenticode::State::unsigned_file) {
    if (!signed_build) return std::string();
    return Failure{std::string("this program was built to be signed and carries no signature")};
  }
  if (program.state != Authenticode::State::verified)
    return Failure{"this program's own signature does not verify (" + hex_code(program.error) + ")"};
  const Authenticode offered = authenticode_of(installer);
  if (offered.state == Authenticode::State::unsigned_file) return Failure{std::string("the installer is not signed")};
  if (offered.state != Authenticode::State::verified)
    return Failure{"the installer's signature does not verify (" + hex_code(offered.error) + ")"};
  // Names are compared, not certificates, so a renewed certificate with the same subject and
  // issuer still passes.
  if (offered.subject != program.subject || offered.issuer != program.issuer)
    return Failure{"the installer is signed by " + signer_text(offered) + ", not by " + signer_text(program)};
  if (offered.revocation_unchecked)
    return std::string("whether the installer's certificate was revoked could not be checked (no revocation list "
                       "or responder was reachable); its signature holds otherwise");
  return std::string();
}

namespace {

// A signature that verifies, or why not.
Status<std::string> verified_signature(const Authenticode& signature) {
  if (signature.state == Authenticode::State::unsigned_file) return Failure{std::string("it is not signed")};
  if (signature.state != Authenticode::State::verified)
    return Failure{"its signature does not verify (" + hex_code(signature.error) + ")"};
  return Done{};
}

}  // namespace

Status<std::string> check_signed_by_microsoft(const std::wstring& path, HANDLE held) {
  const Authenticode signature = authenticode_of(path, held);
  if (auto verified = verified_signature(signature); !verified) return verified;
  if (!signature.microsoft_root)
    return Failure{"it is signed by " + signer_text(signature) + ", whose certificate does not lead to a Microsoft root"};
  return Done{};
}

Status<std::string> check_signed_by_certificate(const std::wstring& path, const std::string& certificate_sha256,
                                                HANDLE held) {
  const Authenticode signature = authenticode_of(path, held);
  // The pin comes on top of the trust check: a certificate whose chain this Windows does not trust
  // is refused before its hash is looked at.
  if (auto verified = verified_signature(signature); !verified) return verified;
  const std::optional<Sha256Digest> digest = sha256_of(
      std::string_view(reinterpret_cast<const char*>(signature.certificate.data()), signature.certificate.size()));
  if (!digest) return Failure{std::string("its certificate could not be hashed")};
  std::string expected = certificate_sha256;
  // Lower-cased so that a pin written in capitals names the same certificate; the cast to unsigned
  // char is needed because tolower is undefined for most negative values.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (to_hex(*digest) != expected)
    return Failure{"it is signed by " + signer_text(signature) + ", not by the certificate " + expected};
  return Done{};
}

}  // namespace nuvro::windows_platform
