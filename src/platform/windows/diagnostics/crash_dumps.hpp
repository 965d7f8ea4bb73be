#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nuvro::windows_platform {

// How many crash dumps are kept; older ones are removed at the next start.
inline constexpr std::size_t kept_crash_dumps = 5;

// The code of the crash raised when the program ends in std::terminate (an uncaught C++ exception).
inline constexpr unsigned long terminate_exception_code = 0xE04E5654;

// From now on an unhandled exception in the program, on any thread, and std::terminate write a
// minidump (the threads, the modules and the exception; no heap memory) into `folder`, made when
// missing, as "nuvro-<UTC date>-<time>-<milliseconds>-<process id>.dmp"; the dump is written by a
// thread made now for it, and the crash then goes on to Windows Error Reporting. Removes all but
// the newest dumps and returns the lines for the log that name the dumps no run has reported yet.
std::vector<std::string> keep_crash_dumps(const std::filesystem::path& folder);

// Of the dump file names in `names`: those to remove so that the newest `keep` stay, and those
// newer than `last_reported`, oldest first. Names sort by time.
struct DumpHousekeeping {
  std::vector<std::wstring> remove;
  std::vector<std::wstring> report;
};
DumpHousekeeping plan_dump_housekeeping(std::vector<std::wstring> names, const std::wstring& last_reported,
                                        std::size_t keep = kept_crash_dumps);

}  // namespace nuvro::windows_platform
