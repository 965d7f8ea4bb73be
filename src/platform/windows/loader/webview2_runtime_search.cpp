/*
 * Finds the WebView2 runtime to load and gives its DLL path, version text and kind.
 * find_webview2_runtime first asks loader_override for a fixed folder, which settles the search
 * whether or not a runtime is in it. Otherwise it walks the release channels in order and tries,
 * for each, the updater's entry for the machine, the one for the user, and then the installed
 * packages. A runtime found that way needs a version that parses, a DLL on disk and at least the
 * minimum version. Nothing is kept between calls, so each search reads the environment and the
 * registry again.
 */
#include "platform/windows/loader/webview2_runtime_search.hpp"

#include <shlwapi.h>
#include <winver.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/windows/program_path.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {
namespace {

using namespace webview2;

// The release channels, most stable first: the flag the program's options name them by, the id
// Microsoft's updater registers them under, their package family and the suffix of their
// version text.
struct Channel {
  // A single bit, tested against the mask of wanted channels.
  COREWEBVIEW2_RELEASE_CHANNELS flag;
  const wchar_t* updater_id;
  const wchar_t* package_family;
  // Appended to the version as it stands. The leading space matters, because the version is split
  // from the channel name there when a runtime is described.
  const wchar_t* version_suffix;
};
// The order is the search order, walked backwards for least stable first, so a row put in the
// wrong place changes which runtime wins.
constexpr Channel release_channels[] = {
    {COREWEBVIEW2_RELEASE_CHANNELS_STABLE, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
     L"Microsoft.WebView2Runtime.Stable_8wekyb3d8bbwe", L""},
    {COREWEBVIEW2_RELEASE_CHANNELS_BETA, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
     L"Microsoft.WebView2Runtime.Beta_8wekyb3d8bbwe", L" beta"},
    {COREWEBVIEW2_RELEASE_CHANNELS_DEV, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
     L"Microsoft.WebView2Runtime.Dev_8wekyb3d8bbwe", L" dev"},
    {COREWEBVIEW2_RELEASE_CHANNELS_CANARY, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
     L"Microsoft.WebView2Runtime.Canary_8wekyb3d8bbwe", L" canary"},
};

#if defined(__aarch64__) || defined(_M_ARM64)
// The folder below EBWebView that holds the DLL. It must match the program's own build, since a
// process cannot load a DLL of another architecture.
constexpr wchar_t architecture[] = L"arm64";
#else
constexpr wchar_t architecture[] = L"x64";
#endif

constexpr wchar_t not_found_line[] =
    L"WebView2: Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.";

// Stops at one character, so a path of separators only does not become empty.
std::wstring without_trailing_separators(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// "D:\Runtime\" on x64 gives "D:\Runtime\EBWebView\x64\EmbeddedBrowserWebView.dll". The path is
// only built here; callers check that the file exists.
std::wstring runtime_dll_in(const std::wstring& folder) {
  return without_trailing_separators(folder) + L"\\EBWebView\\" + architecture + L"\\EmbeddedBrowserWebView.dll";
}

// A path that is missing or cannot be queried counts as no file, and so does a folder of that
// name.
bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> environment_text(std::wstring_view name) {
  const std::wstring variable(name);
  SetLastError(ERROR_SUCCESS);
  // With no buffer the call returns the size including the terminator, and with one the length
  // without it: for "1" first 2, then 1.
  const DWORD needed = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  // 0 means that the variable cannot be read, usually because it is not set. One set to empty text
  // gives 1 here and comes back as an empty string, which loader_override passes over.
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD written = GetEnvironmentVariableW(variable.c_str(), value.data(), needed);
  // A result this large means that the value grew between the two calls and was not copied.
  if (written >= needed) return std::nullopt;
  value.resize(written);
  return value;
}

// A registry value as text: a string (expanded) or a DWORD in decimal; nothing for any other
// type or a value that cannot be read.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key_name, const std::wstring& value_name,
                                          REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, key_name.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::wstring> text;
  DWORD type = 0, bytes = 0;
  // RegGetValueW expands a REG_EXPAND_SZ value by itself when strings are accepted without
  // RRF_NOEXPAND.
  const DWORD accepted = RRF_RT_REG_SZ | RRF_RT_REG_DWORD;
  if (RegGetValueW(key, nullptr, value_name.c_str(), accepted, &type, nullptr, &bytes) == ERROR_SUCCESS) {
    // One character more than asked for, zeroed by the vector, so that the text ends in a null in
    // any case.
    std::vector<BYTE> data(bytes + sizeof(wchar_t));
    DWORD size = bytes;
    if (RegGetValueW(key, nullptr, value_name.c_str(), accepted, &type, data.data(), &size) == ERROR_SUCCESS) {
      if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        // Copied out because the byte buffer is not a DWORD object. A DWORD of 1 becomes "1", so a
        // policy reads the same whether it was stored as a number or as text.
        std::memcpy(&number, data.data(), sizeof number);
        text = std::to_wstring(number);
      } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        text = std::wstring(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        // The size counts the terminator; left in, it would make a comparison with L"1" fail.
        text->resize(std::wcslen(text->c_str()));
      }
    }
  }
  RegCloseKey(key);
  return text;
}

// The names a policy value may carry for this program, in the order they count: its application
// user model id when it has one (a packaged program), its executable's file name, then "*" (every
// program).
std::vector<std::wstring> program_policy_names() {
  std::vector<std::wstring> names;
  using GetModelId = LONG(WINAPI*)(UINT32*, PWSTR);
  // Looked up at run time, so that the program still starts on a system whose kernel32.dll lacks
  // the function.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto get_model_id = kernel ? reinterpret_cast<GetModelId>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentApplicationUserModelId")))
                             : nullptr;
  if (get_model_id) {
    UINT32 length = 0;
    // Asking with no buffer gives the length. A program without an application user model id gets
    // another error here, and no name is added.
    if (get_model_id(&length, nullptr) == ERROR_INSUFFICIENT_BUFFER && length > 0) {
      std::wstring id(length, L'\0');
      if (get_model_id(&length, id.data()) == ERROR_SUCCESS) {
        id.resize(std::wcslen(id.c_str()));
        if (!id.empty()) names.push_back(id);
      }
    }
  }
  const std::wstring path = program_path();
  // Without a separator npos + 1 wraps round to 0, and the whole path is the name.
  names.push_back(path.substr(path.find_last_of(L"\\/") + 1));
  names.push_back(L"*");
  return names;
}

std::wstring trimmed(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return std::wstring(text);
}

// "0,2": the channels by number (Stable 0, Beta 1, Dev 2, Canary 3); an entry that is no such
// number counts as Stable.
COREWEBVIEW2_RELEASE_CHANNELS channels_from_list(std::wstring_view list) {
  // "0, 2" sets bit 0 and bit 2, so the mask is 1 + 4 = 5, Stable and Dev. "1,,7" gives 2 + 1 = 3:
  // both the empty entry and the 7 count as Stable. The shift works because the flags are 1, 2, 4
  // and 8 in the order of the numbers.
  unsigned mask = 0;
  for (;;) {
    const size_t comma = list.find(L',');
    const std::wstring entry = trimmed(list.substr(0, comma));
    const int number = entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3' ? entry[0] - L'0' : 0;
    mask |= 1u << number;
    // Tested after the entry is counted, so the last one, which no comma follows, is not lost.
    if (comma == std::wstring_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(mask);
}

// The loader's line for an installation it passes over as too old, to the debugger output.
void skipped_as_too_old(const std::wstring& version, const std::wstring& folder) {
  const std::wstring line = L"WebView2: Skipping the WebView2 runtime " + version + L" at " + folder +
                            L": it is older than the minimum version " +
                            std::to_wstring(minimum_runtime_version[0]) + L"." +
                            std::to_wstring(minimum_runtime_version[1]) + L"." +
                            std::to_wstring(minimum_runtime_version[2]) + L"." +
                            std::to_wstring(minimum_runtime_version[3]) + L".";
  OutputDebugStringW(line.c_str());
}

// The runtime in `folder`, a folder named after its version, when it holds the runtime's DLL and
// is new enough.
std::optional<FoundRuntime> installed_runtime(std::wstring folder, const Channel& channel) {
  folder = without_trailing_separators(std::move(folder));
  if (folder.empty()) return std::nullopt;
  // The version is read from the folder's name, not from the DLL; a folder with any other name is
  // no candidate.
  const std::wstring name = folder.substr(folder.find_last_of(L"\\/") + 1);
  const auto version = parse_runtime_version(name);
  if (!version) return std::nullopt;
  std::wstring dll = runtime_dll_in(folder);
  if (!is_file(dll)) return std::nullopt;
  // Compared only after the DLL is known to exist, so the line about an old runtime is written for
  // real installations and not for leftover entries.
  if (*version < minimum_runtime_version) {
    skipped_as_too_old(name, folder);
    return std::nullopt;
  }
  return FoundRuntime{std::move(dll), name + channel.version_suffix, RuntimeKind::installed};
}

// A runtime registered by Microsoft's updater, machine-wide or for the current user.
std::optional<FoundRuntime> registered_runtime(HKEY root, const Channel& channel) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.updater_id;
  // The updater's entries are in the 32-bit view of the registry; without the flag a 64-bit
  // program would read the 64-bit view and miss those of the machine.
  const auto folder = registry_text(root, key, L"EBWebView", KEY_WOW64_32KEY);
  if (!folder) return std::nullopt;
  return installed_runtime(*folder, channel);
}

// A runtime installed as a package of the channel's family. The package functions are looked up
// at run time; a system without them has no such runtime.
std::optional<FoundRuntime> packaged_runtime(const Channel& channel) {
  using GetPackagesByFamily = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR*, UINT32*, WCHAR*);
  using GetPackagePath = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return std::nullopt;
  auto get_packages = reinterpret_cast<GetPackagesByFamily>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetPackagesByPackageFamily")));
  auto get_path =
      reinterpret_cast<GetPackagePath>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetPackagePathByFullName")));
  if (!get_packages || !get_path) return std::nullopt;

  UINT32 count = 0, length = 0;
  // With no buffers the call can only report sizes, so ERROR_INSUFFICIENT_BUFFER is the answer
  // when packages exist. Success at this point means there are none.
  if (get_packages(channel.package_family, &count, nullptr, &length, nullptr) != ERROR_INSUFFICIENT_BUFFER ||
      count == 0)
    return std::nullopt;
  // The entries point into `buffer`, which must therefore outlive the loop below.
  std::vector<PWSTR> full_names(count);
  std::vector<WCHAR> buffer(length);
  if (get_packages(channel.package_family, &count, full_names.data(), &length, buffer.data()) != ERROR_SUCCESS)
    return std::nullopt;
  for (UINT32 i = 0; i < count && i < full_names.size(); ++i) {
    UINT32 path_length = 0;
    // A package whose path cannot be had is passed over, and the next one is tried.
    if (get_path(full_names[i], &path_length, nullptr) != ERROR_INSUFFICIENT_BUFFER || path_length == 0) continue;
    std::wstring path(path_length, L'\0');
    if (get_path(full_names[i], &path_length, path.data()) != ERROR_SUCCESS) continue;
    // The reported length includes the terminator, which must go before more path is appended.
    path.resize(std::wcslen(path.c_str()));
    // A full name is Name_Version_Architecture_ResourceId_PublisherId.
    const std::wstring full_name = full_names[i];
    const size_t first = full_name.find(L'_');
    if (first == std::wstring::npos) continue;
    // In "Microsoft.WebView2Runtime.Stable_145.0.3800.47_x64__8wekyb3d8bbwe" the underscores are
    // at 32 and 46, so 46 - 32 - 1 = 13 characters are taken: "145.0.3800.47". Without a second
    // underscore the count is huge and substr stops at the end.
    const std::wstring version = full_name.substr(first + 1, full_name.find(L'_', first + 1) - first - 1);
    const auto parsed = parse_runtime_version(version);
    if (!parsed) continue;
    std::wstring dll = runtime_dll_in(path);
    // An old package does not end the search: another package of the family may be new enough.
    if (is_file(dll) && *parsed < minimum_runtime_version) {
      skipped_as_too_old(version, path);
      continue;
    }
    if (is_file(dll)) return FoundRuntime{std::move(dll), version + channel.version_suffix, RuntimeKind::installed};
  }
  return std::nullopt;
}

// A DLL's product version: the "ProductVersion" string of its version resource, in the first
// language it lists (or U.S. English); empty without one.
std::wstring product_version(const std::wstring& file) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return {};
  // The pointers that VerQueryValueW gives lead into this block, so it has to live until the
  // version has been copied out.
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};
  std::vector<std::wstring> tables;
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                     &length) &&
      translations && length >= sizeof(Translation)) {
    wchar_t table[16];
    // Language 0x0409 with code page 0x04b0 gives "040904b0", the name of the string table to look
    // in.
    std::swprintf(table, std::size(table), L"%04x%04x", translations->language, translations->code_page);
    tables.push_back(table);
  }
  // U.S. English with the Unicode code page, with 1252 and with none, tried after the listed
  // language.
  tables.insert(tables.end(), {L"040904b0", L"040904e4", L"04090000"});
  for (const auto& table : tables) {
    wchar_t* text = nullptr;
    UINT characters = 0;
    const std::wstring query = L"\\StringFileInfo\\" + table + L"\\ProductVersion";
    if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &characters) && text &&
        characters > 0) {
      std::wstring version = trimmed(std::wstring_view(text, std::wcslen(text)));
      // A blank entry does not count, and the next table is tried.
      if (!version.empty()) return version;
    }
  }
  return {};
}

// The shared end of every failed search: writes the line to the debugger output and gives the
// error that callers pass on.
Failure<std::error_code> not_found() {
  OutputDebugStringW(not_found_line);
  return Failure{hresult_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))};
}

}  // namespace

// Accepts exactly as many numbers as RuntimeVersion holds, joined by single dots, and nothing
// around them. "145.0.3800.47" is accepted, while "145.0.3800" and "145.0.3800.47 beta" are not,
// so a channel suffix must be added after parsing.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) {
  RuntimeVersion version{};
  for (size_t part = 0; part < version.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != L'.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    std::uint64_t number = 0;
    while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
      number = number * 10 + static_cast<unsigned>(text[digits] - L'0');
      // Checked after each digit, so the 64-bit number cannot overflow however long the text is:
      // 4294967295 is accepted, 4294967296 is not.
      if (number > 0xFFFFFFFFu) return std::nullopt;
      ++digits;
    }
    // A part needs at least one digit, which rules out "145..3800.47" and empty text.
    if (digits == 0) return std::nullopt;
    version[part] = static_cast<std::uint32_t>(number);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return version;
}

// Gives the value that overrides `setting`, or nothing. The environment variable counts before
// every policy, and an empty value counts as absent at each place, so the search goes on to the
// next. In the registry the setting is a key, and the values in it are named after programs.
std::optional<std::wstring> loader_override(std::wstring_view setting, std::wstring_view variable) {
  if (auto value = environment_text(variable); value && !value->empty()) return value;
  const std::wstring key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::wstring(setting);
  // Hive first, then name, as Microsoft's loader reads them: every name under the machine's
  // policies counts before any under the user's, so an administrator's "*" outranks a user's
  // value for this program.
  const auto names = program_policy_names();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const auto& name : names)
      if (auto value = registry_text(root, key, name, 0); value && !value->empty()) return value;
  return std::nullopt;
}

std::wstring folder_from_override(const std::wstring& folder) {
  // A relative folder is taken from the program's own folder, not the current directory, which
  // depends on how the program was started: "runtime" beside C:\Apps\Nuvro\nuvro.exe means
  // C:\Apps\Nuvro\runtime.
  if (!PathIsRelativeW(folder.c_str())) return folder;
  const std::wstring program = program_path();
  return program.substr(0, program.find_last_of(L"\\/") + 1) + folder;
}

Result<FoundRuntime, std::error_code> find_webview2_runtime(const RuntimeSearchRequest& request) {
  // A fixed runtime folder replaces the search: without a runtime in it, there is none.
  if (auto folder = loader_override(L"BrowserExecutableFolder", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
    // The minimum version is not applied to a fixed folder; a DLL with a product version is
    // enough.
    std::wstring dll = runtime_dll_in(folder_from_override(*folder));
    if (!is_file(dll)) return not_found();
    // A DLL without a version string is not a runtime.
    std::wstring version = product_version(dll);
    if (version.empty()) return not_found();
    return FoundRuntime{std::move(dll), std::move(version), RuntimeKind::fixed_folder};
  }

  // An override replaces the channels of the request as a whole; the two are not merged.
  COREWEBVIEW2_RELEASE_CHANNELS channels = request.channels;
  if (auto list = loader_override(L"ReleaseChannels", L"WEBVIEW2_RELEASE_CHANNELS"))
    channels = channels_from_list(*list);
  bool least_stable_first = request.search_kind == COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE;
  // This override decides in both directions: any text but "1" means most stable first, even if
  // the request asked for the reverse.
  if (auto kind = loader_override(L"ChannelSearchKind", L"WEBVIEW2_CHANNEL_SEARCH_KIND"))
    least_stable_first = trimmed(*kind) == L"1";
  // This one can only turn the reverse order on. With a ChannelSearchKind of "0" and a preference
  // of "1" the search goes least stable first.
  if (auto preference = loader_override(L"ReleaseChannelPreference", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"))
    least_stable_first = least_stable_first || trimmed(*preference) == L"1";

  const size_t count = std::size(release_channels);
  for (size_t step = 0; step < count; ++step) {
    // With four channels the reverse walk takes 4 - 1 - 0 = 3, Canary, first and 0, Stable, last.
    const Channel& channel = release_channels[least_stable_first ? count - 1 - step : step];
    if (!(channels & channel.flag)) continue;
    // The channel counts before the place: with the usual order, a Stable runtime of the user is
    // chosen over a machine-wide Beta.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (auto found = registered_runtime(root, channel)) return std::move(*found);
    if (auto found = packaged_runtime(channel)) return std::move(*found);
  }
  // Also reached when the mask names none of the channels.
  return not_found();
}

}  // namespace nuvro::windows_platform
