/*
 * Reaches the user's local data folder, environment variables and folder creation through Win32
 * calls, turning UTF-8 into wide text on the way in and back on the way out, with no state kept
 * between calls.
 */
#include "platform/windows/user_environment.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

Result<std::string> local_app_data_folder() {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  if (FAILED(result)) {
    CoTaskMemFree(path);
    return Failure{system_error_text(static_cast<DWORD>(result))};
  }
  std::string folder = to_utf8_lossy(path);
  CoTaskMemFree(path);
  return folder;
}

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  // The last error is cleared first so that a code left by an earlier call cannot decide whether a
  // zero length means a missing variable.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> value(needed);
  const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  // For the value "abc" the size is 4 and 3 characters are written; a count of `needed` or more
  // means the value grew between the two calls.
  if (written >= needed) return std::nullopt;
  return to_utf8_lossy(std::wstring_view(value.data(), written));
}

Status<> create_folder(const std::string& folder) {
  const int result = SHCreateDirectoryExW(nullptr, to_wide(folder).c_str(), nullptr);
  if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS)
    return Failure{folder + ": " + system_error_text(static_cast<DWORD>(result))};
  return Done{};
}

}  // namespace nuvro::windows_platform
