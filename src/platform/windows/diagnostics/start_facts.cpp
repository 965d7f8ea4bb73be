/*
 * Turns what the system reports about Windows, the WebView2 runtime, this installation and the
 * data folder into the StartFacts of a run. windows_start_facts reads the kernel, the registry and
 * the runtime search, and passes the values on to the description functions, which work only on
 * their arguments. this_installation does the same for the installation alone. A fact that cannot
 * be read is left out or worded as absent, and no error reaches the caller.
 */
#include "platform/windows/diagnostics/start_facts.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwctype>

#include "engine/web_view_settings.hpp"
#include "platform/windows/data_folder.hpp"
#include "platform/windows/program_path.hpp"
#include "platform/windows/registry_values.hpp"
#include "platform/windows/user_environment.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

// The folder the machine-wide installer puts the program in, under Program Files.
constexpr wchar_t per_machine_folder_name[] = L"Nuvro";

// Gives a folder one spelling for comparison: "C:/Apps/Nuvro/" and "c:\apps\nuvro" both become the
// latter. Only the text is compared, so a short name or a link to the same folder stays different.
std::wstring comparable_folder(std::wstring_view folder) {
  std::wstring text(folder);
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  for (auto& c : text) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring program_folder() {
  const std::wstring path = program_path();
  // Without a separator find_last_of gives npos, and the whole path comes back.
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring program_files_folder() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path))) folder = path;
  // The buffer is the caller's to free even after a failed call; CoTaskMemFree accepts the null
  // that is left when none was given.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::string operating_system_description(unsigned major, unsigned minor, unsigned build, std::optional<unsigned> revision,
                                         const std::optional<std::wstring>& display_version) {
  std::string text = "Windows " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  if (revision) text += "." + std::to_string(*revision);
  // An empty display version is left out, or the text would end in "()".
  if (display_version && !display_version->empty()) text += " (" + to_utf8_lossy(*display_version) + ")";
  return text;
}

std::string web_view_runtime_description(const std::optional<FoundRuntime>& runtime) {
  if (!runtime) return "none found";
  std::wstring version = runtime->version;
  std::string kind = "stable channel";
  // The fixed folder is tested first because its version is the DLL's own product version, where a
  // space would not introduce a channel name.
  if (runtime->kind == RuntimeKind::fixed_folder) {
    kind = "fixed folder";
  } else if (const auto space = version.find(L' '); space != std::wstring::npos) {
    // "146.0.3801.0 beta" gives the kind "beta channel" and the version "146.0.3801.0". The suffix
    // has to be read before resize cuts it off; a stable version has none and keeps the kind set
    // above.
    kind = to_utf8_lossy(version.substr(space + 1)) + " channel";
    version.resize(space);
  }
  std::wstring folder = runtime->dll_path;
  // ...\<version>\EBWebView\<architecture>\EmbeddedBrowserWebView.dll: the runtime's folder.
  for (int parts = 0; parts < 3; ++parts) folder = folder.substr(0, folder.find_last_of(L"\\/"));
  return "WebView2 " + to_utf8_lossy(version) + " (" + kind + ") at " + to_utf8_lossy(folder);
}

std::string installation_description(std::wstring_view program_folder, const std::optional<std::wstring>& per_user_location,
                                     std::wstring_view per_machine_location) {
  const std::wstring folder = comparable_folder(program_folder);
  // An empty location is passed over, since it would otherwise equal an empty program folder.
  if (per_user_location && !per_user_location->empty() && comparable_folder(*per_user_location) == folder)
    return "per user";
  if (!per_machine_location.empty() && comparable_folder(per_machine_location) == folder) return "per machine";
  return "not installed";
}

StartFacts windows_start_facts(std::string_view identifier) {
  // The kernel's own version: GetVersionEx is capped at the version the manifest names.
  struct VersionInformation {
    // The function fills this in by position, so the members must keep the order and sizes of
    // RTL_OSVERSIONINFOW, and `size` must be set before the call.
    ULONG size, major, minor, build, platform;
    WCHAR service_pack[128];
  } version{sizeof(VersionInformation), 0, 0, 0, 0, {}};
  using RtlGetVersion = LONG(WINAPI*)(VersionInformation*);
  const auto get_version = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  // If the export is not found the zeros stay, and the description begins "Windows 0.0.0".
  if (get_version) get_version(&version);
  const wchar_t* current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string system = operating_system_description(
      version.major, version.minor, version.build, registry_number(HKEY_LOCAL_MACHINE, current, L"UBR"),
      registry_string(HKEY_LOCAL_MACHINE, current, L"DisplayVersion"));

  // The search's error is dropped here: every failure reads "none found".
  auto found = find_webview2_runtime();
  const std::string runtime = web_view_runtime_description(found ? std::optional(std::move(*found)) : std::nullopt);

  // The folder the web view is given when the configuration names none of its own.
  std::optional<DataFolderPlace> place;
  // The override counts before the local application data folder; with neither, `place` stays
  // empty.
  if (auto folder = data_folder_override()) {
    place = data_folder_place(*folder);
  } else if (auto app_data = local_app_data_folder()) {
    place = data_folder_place(data_folder_for(std::nullopt, *app_data, identifier));
  }
  return StartFacts{system, runtime, this_installation(identifier), std::move(place)};
}

std::string this_installation(std::string_view identifier) {
  const std::wstring uninstall_key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + to_wide(identifier);
  // If the folder is unknown, an empty location is passed on, which never matches; appending the
  // name to nothing would give "\Nuvro".
  const std::wstring program_files = program_files_folder();
  return installation_description(program_folder(), registry_string(HKEY_CURRENT_USER, uninstall_key.c_str(), L"InstallLocation"),
                                  program_files.empty() ? std::wstring() : program_files + L"\\" + per_machine_folder_name);
}

}  // namespace nuvro::windows_platform
