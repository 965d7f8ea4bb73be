/*
 * Installs a process-wide filter that writes a minidump on an unhandled exception, and tidies the
 * dumps of earlier runs at start. keep_crash_dumps lists the folder, lets plan_dump_housekeeping
 * choose what to remove and report, and then prepares the two globals that the filter reads. The
 * filter goes in last, because it uses both without checking them. A marker file in the same
 * folder carries the newest reported name from one run to the next.
 */
#include "platform/windows/crash_dumps.hpp"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cwchar>
#include <fstream>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

using WriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Set up before any crash, so that the filter allocates nothing and loads nothing.
WriteDumpFunction write_dump = nullptr;
wchar_t dump_folder[MAX_PATH];

constexpr wchar_t reported_marker[] = L"last-reported";

LONG WINAPI write_crash_dump(EXCEPTION_POINTERS* exception) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  // The added name takes at most 37 characters, with a ten-digit process id, so the 64 spare ones
  // hold it and the terminator.
  wchar_t path[MAX_PATH + 64];
  std::swprintf(path, std::size(path), L"%ls\\nuvro-%04u%02u%02u-%02u%02u%02u-%lu.dmp", dump_folder, now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // FALSE says that the exception pointers belong to this process's own address space.
    MINIDUMP_EXCEPTION_INFORMATION information{GetCurrentThreadId(), exception, FALSE};
    write_dump(GetCurrentProcess(), GetCurrentProcessId(), file,
               static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules),
               &information, nullptr, nullptr);
    CloseHandle(file);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

bool is_dump_name(const std::wstring& name) {
  // The prefix and the suffix make 10 characters together, so at least one more must stand between
  // them. The marker file does not match.
  return name.size() > 10 && name.starts_with(L"nuvro-") && name.ends_with(L".dmp");
}

}  // namespace

DumpHousekeeping plan_dump_housekeeping(std::vector<std::wstring> names, const std::wstring& last_reported,
                                        std::size_t keep) {
  std::sort(names.begin(), names.end());
  DumpHousekeeping plan;
  // With 7 names and a keep of 5, the first 2 of the sorted list go. The comparison comes first
  // because the unsigned subtraction would wrap with fewer names than keep.
  const std::size_t removed = names.size() > keep ? names.size() - keep : 0;
  plan.remove.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(removed));
  for (const auto& name : names)
    if (name > last_reported) plan.report.push_back(name);
  return plan;
}

std::vector<std::string> keep_crash_dumps(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code error;
  fs::create_directories(folder, error);
  // The length limit leaves room for the terminator in dump_folder. Leaving here means that no
  // filter is installed.
  if (error || folder.native().size() >= MAX_PATH) {
    lines.push_back("no crash dumps are kept: " + to_utf8_lossy(folder.native()) + ": " +
                    (error ? error.message() : std::string("the path is too long")));
    return lines;
  }

  // Listed without exceptions: a file that goes or a folder that cannot be read ends the listing.
  std::vector<std::wstring> names;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (entry->is_regular_file(error) && is_dump_name(entry->path().filename().wstring()))
      names.push_back(entry->path().filename().wstring());
  std::wstring last_reported;
  // Without a marker the string stays empty, and every dump name sorts after it and is reported.
  std::getline(std::wifstream(folder / reported_marker), last_reported);
  const auto plan = plan_dump_housekeeping(std::move(names), last_reported);
  for (const auto& name : plan.remove) fs::remove(folder / name, error);
  for (const auto& name : plan.report)
    lines.push_back("an earlier run crashed; its crash dump is " + to_utf8_lossy((folder / name).native()));
  // The list is sorted, so its last entry is the newest. With nothing to report the old marker
  // stays as it is.
  if (!plan.report.empty()) std::wofstream(folder / reported_marker, std::ios::trunc) << plan.report.back() << L'\n';

  // Only the system folder is searched. The module is not freed, as write_dump points into it for
  // the rest of the run.
  HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  write_dump = dbghelp ? reinterpret_cast<WriteDumpFunction>(
                             reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                       : nullptr;
  if (!write_dump) {
    lines.push_back("no crash dumps are kept: dbghelp.dll has no MiniDumpWriteDump");
    return lines;
  }
  std::wmemcpy(dump_folder, folder.c_str(), folder.native().size() + 1);  // shorter than MAX_PATH, checked above
  SetUnhandledExceptionFilter(write_crash_dump);
  return lines;
}

}  // namespace nuvro::windows_platform
