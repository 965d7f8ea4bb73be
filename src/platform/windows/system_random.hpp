#pragma once

#include <cstdint>
#include <span>

namespace nuvro::windows_platform {

// Bytes from the system's cryptographic random source: ProcessPrng, the system's own generator
// from Windows 10 on, documented never to fail; where it is missing, BCrypt's system-preferred
// generator. False only when that fails too.
bool fill_system_random(std::span<std::uint8_t> bytes);

}  // namespace nuvro::windows_platform
