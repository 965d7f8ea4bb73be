// Installs the stand-in runtime that sits beside this program into the Wine prefix, for the tests
// that run Nuvro.exe. Tests only.
//
//   nuvro-standin-runtime install machine|user CHANNEL VERSION [--without-dll]
//   nuvro-standin-runtime fixed FOLDER
//   nuvro-standin-runtime remove-all
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime_installer.hpp"

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH]{};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring dll = (std::filesystem::path(self).parent_path() / L"EmbeddedBrowserWebView.dll").wstring();
  const std::wstring command = argc > 1 ? argv[1] : L"";
  try {
    if (command == L"install" && (argc == 5 || argc == 6)) {
      const std::wstring scope = argv[2];
      const bool with_dll = !(argc == 6 && std::wstring(argv[5]) == L"--without-dll");
      const std::wstring folder = nuvro::standin::install_runtime(
          dll, scope == L"machine" ? nuvro::standin::Scope::machine : nuvro::standin::Scope::user, argv[3], argv[4],
          with_dll);
      std::wprintf(L"%ls\n", folder.c_str());
      return 0;
    }
    if (command == L"fixed" && argc == 3) {
      nuvro::standin::install_fixed_runtime(dll, argv[2]);
      return 0;
    }
    if (command == L"remove-all" && argc == 2) {
      nuvro::standin::remove_all_runtimes();
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nuvro-standin-runtime: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: nuvro-standin-runtime install machine|user CHANNEL VERSION [--without-dll] | "
               "fixed FOLDER | remove-all\n");
  return 2;
}
