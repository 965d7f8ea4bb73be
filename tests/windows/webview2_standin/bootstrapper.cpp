// A stand-in of Microsoft's WebView2 Runtime bootstrapper, for the installer's tests: it appends its
// command line and its own file's size (which tells a signed copy from an unsigned one) to the file
// that NUVRO_BOOTSTRAPPER_LOG names and, when asked to install, installs the stand-in runtime (the
// DLL that NUVRO_STANDIN_DLL names) for the current user. Tests only.
#include <windows.h>

#include <cstdio>
#include <string>

#include "runtime_installer.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096]{};
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain() {
  const std::wstring command_line = GetCommandLineW();
  wchar_t own[MAX_PATH]{};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  const unsigned long size = GetFileAttributesExW(own, GetFileExInfoStandard, &attributes) ? attributes.nFileSizeLow : 0;
  if (const std::wstring log = variable(L"NUVRO_BOOTSTRAPPER_LOG"); !log.empty())
    if (FILE* file = _wfopen(log.c_str(), L"a, ccs=UTF-8")) {
      std::fwprintf(file, L"%ls\t%lu\n", command_line.c_str(), size);
      std::fclose(file);
    }
  if (command_line.find(L" /install") == std::wstring::npos) return 0;
  const std::wstring dll = variable(L"NUVRO_STANDIN_DLL");
  if (dll.empty()) return 1;
  try {
    nuvro::standin::install_runtime(dll, nuvro::standin::Scope::user, L"stable", L"145.0.3800.47");
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
