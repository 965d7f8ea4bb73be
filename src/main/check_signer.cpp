// nuvro-check-signer: the installer's check of a program it downloaded before it runs it.
//
//   nuvro-check-signer FILE                       FILE must be signed by Microsoft
//   nuvro-check-signer FILE --certificate SHA256  FILE must be signed by that one certificate (test
//                                                 builds of the installer pin a throw-away one)
//
// Exit status 0 when it is; 1 when it is not, with the reason as one line on standard output;
// 2 for arguments it does not take.
#include <cstdio>
#include <string>

#include "platform/windows/update/update_publisher.hpp"
#include "platform/windows/wide_text.hpp"

int wmain(int argc, wchar_t** argv) {
  using namespace nuvro::windows_platform;
  const bool pinned = argc == 4 && std::wstring(argv[2]) == L"--certificate";
  if (argc != 2 && !pinned) {
    std::fputs("usage: nuvro-check-signer FILE [--certificate SHA256]\n", stdout);
    return 2;
  }
  const nuvro::Status<std::string> checked =
      pinned ? check_signed_by_certificate(argv[1], to_utf8_lossy(argv[3])) : check_signed_by_microsoft(argv[1]);
  if (!checked) {
    std::fputs((checked.error() + "\n").c_str(), stdout);
    return 1;
  }
  return 0;
}
