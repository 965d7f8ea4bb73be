/*
 * Writes and removes the folders and registry values by which a WebView2 loader finds an installed
 * runtime. One table maps a channel name to its registry id and product folder, and installing and
 * removing both go through it, so a channel added there is covered by both. Removal finds the
 * folders through the registry values that install_runtime wrote; a fixed runtime has no such
 * value and is left to its creator.
 */
#include "runtime_installer.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <map>
#include <vector>

namespace nuvro::standin {
namespace {

struct ChannelInstall {
  const wchar_t* id;
  const wchar_t* product;  // the product folder the updater installs into
};

// The callers look names up with at(), which throws std::out_of_range for a channel that is not
// listed. The view keys point at string literals, so they stay valid.
const std::map<std::wstring_view, ChannelInstall>& channels() {
  static const std::map<std::wstring_view, ChannelInstall> known = {
      {L"stable", {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"EdgeWebView"}},
      {L"beta", {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L"Edge Beta"}},
      {L"dev", {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"Edge Dev"}},
      {L"canary", {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L"Edge SxS"}},
  };
  return known;
}

// Gives an empty string when the folder cannot be found. The path is freed in either case, and
// CoTaskMemFree accepts null.
std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// A DLL that a test process has loaded cannot be replaced while it is loaded; the same file stays.
void copy_runtime_dll(const std::filesystem::path& dll, const std::filesystem::path& target) {
  std::error_code error;
  // Equal size is what counts as the same file here. A size that cannot be read does not match, so
  // the copy is then attempted.
  if (std::filesystem::exists(target, error) &&
      std::filesystem::file_size(target, error) == std::filesystem::file_size(dll))
    return;
  std::filesystem::copy_file(dll, target, std::filesystem::copy_options::overwrite_existing);
}

HKEY root_of(Scope scope) { return scope == Scope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

std::wstring channel_key(std::wstring_view channel) {
  return std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channels().at(channel).id;
}

std::wstring install_runtime(const std::wstring& dll, Scope scope, std::wstring_view channel, std::wstring_view version,
                             bool with_dll) {
  const ChannelInstall& install = channels().at(channel);
  const std::wstring base = known_folder(scope == Scope::machine ? FOLDERID_ProgramFilesX86 : FOLDERID_LocalAppData);
  const std::filesystem::path folder =
      std::filesystem::path(base) / L"Microsoft" / install.product / L"Application" / std::wstring(version);
  std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
  const std::filesystem::path target = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  if (with_dll) {
    copy_runtime_dll(dll, target);
  } else {
    // An earlier install of the same version may have left its DLL here, and the folder must end
    // up registered without one.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(root_of(scope), channel_key(channel).c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const std::wstring value = folder.wstring();
    // The byte count includes the terminator, as REG_SZ requires. Each channel has one value per
    // scope, so a later install replaces the registration but leaves the older version's folder on
    // disk.
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  return folder.wstring();
}

void install_fixed_runtime(const std::wstring& dll, const std::wstring& folder) {
  const std::filesystem::path target = std::filesystem::path(folder) / L"EBWebView" / L"x64";
  std::filesystem::create_directories(target);
  copy_runtime_dll(dll, target / L"EmbeddedBrowserWebView.dll");
}

void remove_all_runtimes() {
  for (Scope scope : {Scope::machine, Scope::user})
    for (const auto& [name, install] : channels()) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root_of(scope), channel_key(name).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY,
                        &key) != ERROR_SUCCESS)
        continue;
      wchar_t folder[MAX_PATH * 2]{};
      // One character is held back from the zeroed buffer, so the path ends in a null even if the
      // stored value has none: 1,040 bytes give a limit of 1,038.
      DWORD bytes = sizeof folder - sizeof(wchar_t);
      DWORD type = 0;
      if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ && folder[0]) {
        std::error_code ignored;  // a DLL still loaded by a test process stays behind
        std::filesystem::remove_all(folder, ignored);
      }
      // The registration goes even when the folder could not be read or fully removed; the key
      // itself stays.
      RegDeleteValueW(key, L"EBWebView");
      RegCloseKey(key);
    }
}

}  // namespace nuvro::standin
