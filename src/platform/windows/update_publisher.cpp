#include "platform/windows/update_publisher.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

std::wstring signer_name(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
  wchar_t name[512] = {};
  CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
  return name;
}

std::string hex_code(long code) {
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
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  Authenticode found;
  if (result == ERROR_SUCCESS) {
    found.state = Authenticode::State::verified;
    found.publisher = signer_name(data.hWVTStateData);
  } else if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) || result == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
             result == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN)) {
    found.state = Authenticode::State::unsigned_file;
  } else {
    found.state = Authenticode::State::not_verified;
    found.error = result;
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return found;
}

Status<std::string> check_same_publisher(const std::wstring& running_program, const std::wstring& installer) {
  const Authenticode program = authenticode_of(running_program);
  if (program.state == Authenticode::State::unsigned_file) return Done{};
  if (program.state != Authenticode::State::verified)
    return Failure{"this program's own signature does not verify (" + hex_code(program.error) + ")"};
  const Authenticode offered = authenticode_of(installer);
  if (offered.state == Authenticode::State::unsigned_file) return Failure{std::string("the installer is not signed")};
  if (offered.state != Authenticode::State::verified)
    return Failure{"the installer's signature does not verify (" + hex_code(offered.error) + ")"};
  if (offered.publisher != program.publisher)
    return Failure{"the installer is signed by " + to_utf8_lossy(offered.publisher) + ", not by " +
                   to_utf8_lossy(program.publisher)};
  return Done{};
}

}  // namespace nuvro::windows_platform
