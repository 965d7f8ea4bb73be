#include "platform/windows/diagnostics/crash_dumps.hpp"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <cwchar>
#include <fstream>

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

using WriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Set up before any crash, so that the faulting thread allocates nothing, loads nothing and needs
// next to no stack: it hands the crash to a thread made for writing the dump, and waits.
WriteDumpFunction write_dump = nullptr;
wchar_t dump_folder[MAX_PATH];
HANDLE crash_signal = nullptr;   // set by the first crashing thread
HANDLE dump_written = nullptr;   // set by the dump's thread when it is done
volatile LONG crashing_thread = 0;
EXCEPTION_POINTERS* crash_exception = nullptr;
// How long the faulting thread waits for its dump; a dump that takes longer is not waited for.
constexpr DWORD dump_wait_ms = 60000;

constexpr wchar_t reported_marker[] = L"last-reported";

// "nuvro-<date>-<time>-<milliseconds>-<process id>[-n].dmp", made new: two dumps never share a
// name, whenever they come.
HANDLE create_dump_file() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  for (int attempt = 1; attempt < 100; ++attempt) {
    wchar_t path[MAX_PATH + 64];
    wchar_t suffix[8] = L"";
    if (attempt > 1) std::swprintf(suffix, std::size(suffix), L"-%d", attempt);
    std::swprintf(path, std::size(path), L"%ls\\nuvro-%04u%02u%02u-%02u%02u%02u-%03u-%lu%ls.dmp", dump_folder, now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId(),
                  suffix);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// The dump's own thread: waits for a crash, writes its dump from outside the faulting thread
// (which may have no stack left, or hold the loader's lock), and says when it is done.
DWORD WINAPI dump_thread(void*) {
  WaitForSingleObject(crash_signal, INFINITE);
  HANDLE file = create_dump_file();
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION information{static_cast<DWORD>(crashing_thread), crash_exception, FALSE};
    write_dump(GetCurrentProcess(), GetCurrentProcessId(), file,
               static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules),
               &information, nullptr, nullptr);
    CloseHandle(file);
  }
  SetEvent(dump_written);
  return 0;
}

// The first crashing thread hands its crash to the dump's thread and waits for the dump; another
// that crashes meanwhile waits too, and the process ends with the first. Windows Error Reporting
// then sees the crash as it would without a dump.
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
  const LONG self = static_cast<LONG>(GetCurrentThreadId());
  const LONG first = InterlockedCompareExchange(&crashing_thread, self, 0);
  if (first == 0) {
    crash_exception = exception;
    SetEvent(crash_signal);
    WaitForSingleObject(dump_written, dump_wait_ms);
  } else if (first != self) {
    WaitForSingleObject(dump_written, INFINITE);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// An uncaught C++ exception, on any thread, ends in std::terminate: raised as a crash of its own,
// so that it leaves a dump and Windows sees it.
[[noreturn]] void on_terminate() {
  RaiseException(terminate_exception_code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
}

bool is_dump_name(const std::wstring& name) {
  return name.size() > 10 && name.starts_with(L"nuvro-") && name.ends_with(L".dmp");
}

}  // namespace

DumpHousekeeping plan_dump_housekeeping(std::vector<std::wstring> names, const std::wstring& last_reported,
                                        std::size_t keep) {
  std::sort(names.begin(), names.end());
  DumpHousekeeping plan;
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
  std::getline(std::wifstream(folder / reported_marker), last_reported);
  const auto plan = plan_dump_housekeeping(std::move(names), last_reported);
  for (const auto& name : plan.remove) fs::remove(folder / name, error);
  for (const auto& name : plan.report)
    lines.push_back("an earlier run crashed; its crash dump is " + to_utf8_lossy((folder / name).native()));
  if (!plan.report.empty()) std::wofstream(folder / reported_marker, std::ios::trunc) << plan.report.back() << L'\n';

  HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  write_dump = dbghelp ? reinterpret_cast<WriteDumpFunction>(
                             reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                       : nullptr;
  if (!write_dump) {
    lines.push_back("no crash dumps are kept: dbghelp.dll has no MiniDumpWriteDump");
    return lines;
  }
  std::wmemcpy(dump_folder, folder.c_str(), folder.native().size() + 1);  // shorter than MAX_PATH, checked above
  crash_signal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  dump_written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = crash_signal && dump_written ? CreateThread(nullptr, 256 * 1024, dump_thread, nullptr,
                                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                                               : nullptr;
  if (!thread) {
    lines.push_back("no crash dumps are kept: " + system_error_text(GetLastError()));
    return lines;
  }
  CloseHandle(thread);
  SetUnhandledExceptionFilter(on_crash);
  std::set_terminate(on_terminate);
  return lines;
}

}  // namespace nuvro::windows_platform
