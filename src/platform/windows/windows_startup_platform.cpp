/*
 * Answers the start-up questions that depend on Windows with thin calls into the system and
 * neighbouring helpers, turning UTF-8 into UTF-16 on the way in and back on the way out. The run
 * loop comes from the stored factory. The updater is handed this object's own diagnostics by
 * reference, so this object must outlive it.
 */
#include "platform/windows/windows_startup_platform.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <cstdlib>
#include <iostream>

#include "platform/windows/diagnostics/crash_dumps.hpp"
#include "platform/windows/diagnostics/start_facts.hpp"
#include "platform/windows/program_path.hpp"
#include "platform/windows/system_random.hpp"
#include "platform/windows/update/windows_updates.hpp"
#include "platform/windows/user_environment.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

void name_current_thread(std::string_view name) {
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up on the first call and kept for later ones; where the system lacks the function the
  // pointer is null and the thread stays unnamed.
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), to_wide(name).c_str());
}

void WindowsStartupPlatform::fill_random(std::span<std::uint8_t, 16> bytes) {
  if (!fill_system_random(bytes)) std::abort();  // never run with a key that is not random
}

bool WindowsStartupPlatform::run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) {
  // Lives on the caller's stack while the new thread uses it through a bare pointer; the endless
  // wait below keeps it valid, so this method must not return before the thread ends.
  struct Job {
    std::string name;
    std::function<void()> work;
  } job{std::string(name), std::move(work)};
  // The flag makes stack_bytes the address space reserved for the stack; without it the number
  // would be the memory committed at the start.
  HANDLE thread = CreateThread(
      nullptr, stack_bytes,
      [](void* argument) -> DWORD {
        auto* job = static_cast<Job*>(argument);
        name_current_thread(job->name);
        job->work();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // False means that work has not run at all; true, that its thread has ended.
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

std::vector<std::string> split_command_line(const wchar_t* command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line, &count);
  std::vector<std::string> result;
  if (!arguments) return result;
  for (int i = 0; i < count; ++i) result.push_back(to_utf8_lossy(arguments[i]));
  // The array and its strings are one block, freed by one call once the copies are made.
  LocalFree(arguments);
  return result;
}

std::vector<std::string> WindowsStartupPlatform::command_line() { return split_command_line(GetCommandLineW()); }

Result<std::string> WindowsStartupPlatform::local_app_data() { return local_app_data_folder(); }


StartFacts WindowsStartupPlatform::start_facts(std::string_view identifier) { return windows_start_facts(identifier); }

std::vector<std::string> WindowsStartupPlatform::keep_crash_dumps(const std::filesystem::path& data_folder) {
  // Qualified, since the plain name would find this method and not the free function.
  return windows_platform::keep_crash_dumps(data_folder / "crashes");
}

std::optional<std::string> WindowsStartupPlatform::executable_folder() {
  const std::wstring path = program_path();
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::nullopt;
  return to_utf8(std::wstring_view(path).substr(0, separator));
}

Status<std::string> WindowsStartupPlatform::set_environment(std::string_view name, std::string_view value) {
  if (!SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str()))
    return Failure{system_error_text(GetLastError())};
  return Done{};
}

Result<std::unique_ptr<RunLoop>, ShellError> WindowsStartupPlatform::create_run_loop(WindowServices services) {
  return make_run_loop_(std::move(services));
}

std::unique_ptr<ProgramUpdates> WindowsStartupPlatform::program_updates(const UpdateContext& context) {
  return make_windows_updates(context, diagnostics_);
}

}  // namespace nuvro::windows_platform
