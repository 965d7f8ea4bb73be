/*
 * Fills the caller's buffer with random bytes, using ProcessPrng when the system has it and
 * BCryptGenRandom otherwise.
 */
#include "platform/windows/system_random.hpp"

#include <windows.h>
#include <bcrypt.h>

namespace nuvro::windows_platform {

bool fill_system_random(std::span<std::uint8_t> bytes) {
  using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);
  // Looked up once, on the first call, and kept, a null result included. The module is never
  // freed, so the pointer stays valid.
  static const auto process_prng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module
               ? reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
               : nullptr;
  }();
  if (process_prng) return process_prng(bytes.data(), bytes.size()) != FALSE;
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace nuvro::windows_platform
