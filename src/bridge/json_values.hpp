#pragma once

#include <cstdint>
#include <optional>

#include <boost/json/value.hpp>

namespace nuvro {

// A JSON number that is a whole number from 0 to 4294967295 (callback ids, listener ids).
inline std::optional<std::uint32_t> json_u32(const boost::json::value& value) {
  if (value.is_int64() && value.get_int64() >= 0 && value.get_int64() <= 4294967295ll)
    return static_cast<std::uint32_t>(value.get_int64());
  if (value.is_uint64() && value.get_uint64() <= 4294967295ull) return static_cast<std::uint32_t>(value.get_uint64());
  return std::nullopt;
}

// Whether a parsed value holds a number too large for a double ("1e99999" parses as infinity,
// which no JSON text can carry back out).
bool has_non_finite_number(const boost::json::value& value);

}  // namespace nuvro
