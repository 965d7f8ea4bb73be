#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::linux_platform {

// Standard base64 (RFC 4648, with padding), as the DevTools protocol carries binary bodies.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace nuvro::linux_platform
