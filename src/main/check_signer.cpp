// nuvro-check-signer: the installer's check of a program it downloaded, and its start.
//
//   nuvro-check-signer FILE [--certificate SHA256] [--run ARGUMENT...]
//
// FILE must be signed by Microsoft, or (test builds of the installer pin a throw-away one) by the
// one certificate whose SHA-256 is given. With --run, FILE is opened once, shared for reading only
// (nobody can change, replace or delete it meanwhile), checked through that handle, and started
// with the arguments while the handle is held; it prints "ran CODE", CODE being the program's exit
// code, when it ran to its end.
//
// Exit status 0 when the file is signed so (and, with --run, ran); 1 when it is not, with the
// reason as one line on standard output; 2 for arguments it does not take; 3 when it could not be
// opened or started, with the reason.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/update/update_publisher.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/windows_error.hpp"

namespace {

using namespace nuvro::windows_platform;

int say(const std::string& line, int status) {
  std::fputs((line + "\n").c_str(), stdout);
  return status;
}

// The command line of `program` and `arguments`, each quoted where it needs to be, with the
// backslashes before a quote doubled as CommandLineToArgvW reads them.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  const auto quoted = [](const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
  };
  std::wstring line = quoted(program);
  for (const std::wstring& argument : arguments) line += L" " + quoted(argument);
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> given(argv + 1, argv + argc);
  std::vector<std::wstring> run_arguments;
  bool run = false;
  for (std::size_t at = 0; at < given.size(); ++at)
    if (given[at] == L"--run") {
      run = true;
      run_arguments.assign(given.begin() + static_cast<std::ptrdiff_t>(at) + 1, given.end());
      given.resize(at);
      break;
    }
  const bool pinned = given.size() == 3 && given[1] == L"--certificate";
  if (given.size() != 1 && !pinned) return say("usage: nuvro-check-signer FILE [--certificate SHA256] [--run ARGUMENT...]", 2);
  const std::wstring& file = given[0];

  HANDLE held = INVALID_HANDLE_VALUE;
  if (run) {
    held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (held == INVALID_HANDLE_VALUE) return say("it could not be opened: " + last_windows_error().message(), 3);
  }
  const nuvro::Status<std::string> checked =
      pinned ? check_signed_by_certificate(file, to_utf8_lossy(given[2]), held) : check_signed_by_microsoft(file, held);
  if (!checked) {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return say(checked.error(), 1);
  }
  if (!run) return 0;

  // Started while the handle is held: what starts is what was checked.
  std::wstring line = command_line(file, run_arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  const std::error_code start_error = last_windows_error();
  if (!started) {
    CloseHandle(held);
    return say("it could not be started: " + start_error.message(), 3);
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(held);
  return say("ran " + std::to_string(exit_code), 0);
}
