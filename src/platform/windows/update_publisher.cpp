/*
 * Decides whether an installer comes from the same publisher as the running program.
 * authenticode_of has WinVerifyTrust judge one file and, while the verification state is still
 * open, copies the signer's subject and issuer out of it. check_same_publisher does this for the
 * program first, then for the installer, and compares the two pairs of names.
 */
#include "platform/windows/update_publisher.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

std::wstring name_text(CERT_NAME_BLOB* name) {
  const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  const DWORD size = CertNameToStrW(X509_ASN_ENCODING, name, type, nullptr, 0);
  // The size counts the terminator, so 1 means an empty name. The second call's count includes it
  // too, hence the -1 below.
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
  // Element 0 of the chain is the signing certificate itself; the ones after it lead up to the
  // root. On a return here the names stay empty, which authenticode_of turns into a failure.
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return;
  const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
  found.subject = name_text(&certificate->pCertInfo->Subject);
  found.issuer = name_text(&certificate->pCertInfo->Issuer);
}

std::string signer_text(const Authenticode& signature) {
  return to_utf8_lossy(signature.subject) + " (issued by " + to_utf8_lossy(signature.issuer) + ")";
}

std::string hex_code(long code) {
  // Room for "0x", eight digits and the terminator, 11 characters; a code reads like 0x800B0100.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

Authenticode authenticode_of(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation lists are fetched only where they are cached: an offline machine still updates.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // Cleared first, so that the detail read after the call is not left over from earlier work; it
  // is read at once, before another call can replace it.
  SetLastError(ERROR_SUCCESS);
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const DWORD detail = GetLastError();

  Authenticode found;
  // "No signature" is unsigned only when the detail says so too; anything else (a file that
  // cannot be read, a signature that cannot be parsed) is a signature that does not verify.
  const auto unsigned_detail = [](DWORD code) {
    return code == static_cast<DWORD>(TRUST_E_NOSIGNATURE) || code == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
           code == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN);
  };
  if (result == ERROR_SUCCESS) {
    found.state = Authenticode::State::verified;
    read_signer(data.hWVTStateData, found);
    // A verified file without a readable subject is demoted, so that check_same_publisher never
    // takes two empty subjects for a match.
    if (found.subject.empty()) {
      found.state = Authenticode::State::not_verified;
      found.error = static_cast<LONG>(TRUST_E_NO_SIGNER_CERT);
    }
  } else if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) && unsigned_detail(detail)) {
    found.state = Authenticode::State::unsigned_file;
  } else {
    found.state = Authenticode::State::not_verified;
    found.error = result;
  }
  // The verify call keeps its state open, whatever its result, until this second call with the
  // close action. It has to follow read_signer, which reads from that state.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return found;
}

Status<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer,
                                         bool signed_build) {
  const Authenticode program = authenticode_of(running_program);
  // An unsigned program in a build not meant to be signed returns here, before the installer is
  // looked at.
  if (program.state == Authenticode::State::unsigned_file) {
    if (!signed_build) return Done{};
    return Failure{std::string("this program was built to be signed and carries no signature")};
  }
  if (program.state != Authenticode::State::verified)
    return Failure{"this program's own signature does not verify (" + hex_code(program.error) + ")"};
  const Authenticode offered = authenticode_of(installer);
  if (offered.state == Authenticode::State::unsigned_file) return Failure{std::string("the installer is not signed")};
  if (offered.state != Authenticode::State::verified)
    return Failure{"the installer's signature does not verify (" + hex_code(offered.error) + ")"};
  // Both names are compared exactly and as a whole. A renewed certificate passes if its subject
  // and issuer are unchanged; the same subject from another issuer does not.
  if (offered.subject != program.subject || offered.issuer != program.issuer)
    return Failure{"the installer is signed by " + signer_text(offered) + ", not by " + signer_text(program)};
  return Done{};
}

}  // namespace nuvro::windows_platform
