#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nuvro::windows_platform {

// A public key that update feeds may be signed with: a P-256 point (X then Y) and its id, the first
// 8 bytes of the point's SHA-256 in hex.
struct UpdateKey {
  std::string_view id;
  std::array<std::uint8_t, 64> point;
};

// The keys the program trusts: the one in use and the one that replaces it. Generated at build time
// from the public keys of src/platform/windows/update/keys/ (tools/update-keys source).
std::span<const UpdateKey> compiled_in_update_keys();

}  // namespace nuvro::windows_platform
