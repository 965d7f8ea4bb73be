#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

// Reading the members of DevTools protocol messages, where a member may be missing or of another
// kind: texts are empty, objects empty, numbers 0, and integers -1 when missing or not a whole
// number that fits. The browser is outside input: no value converts unchecked.
namespace nuvro::linux_platform::devtools {

inline std::string text_of(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

inline const boost::json::object& object_of(const boost::json::object& object, std::string_view key) {
  static const boost::json::object empty;
  const boost::json::value* value = object.if_contains(key);
  return value && value->is_object() ? value->as_object() : empty;
}

// A whole number that fits in 64 bits, whichever way the JSON text wrote it ("3", "3.0").
inline std::optional<std::int64_t> whole_number(const boost::json::value& value) {
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get_uint64());
  if (value.is_double()) {
    const double d = value.get_double();
    // 2^63 is exact as a double; every double below it converts.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A number as the layer uses them (positions, sizes, scale factors, counts), kept within ±2^31
// so that rounding it to an integer is always defined.
inline double number_of(const boost::json::value& value) {
  constexpr double limit = 2147483647.0;
  double number = 0;
  if (value.is_double())
    number = value.get_double();
  else if (value.is_int64())
    number = static_cast<double>(value.get_int64());
  else if (value.is_uint64())
    number = static_cast<double>(value.get_uint64());
  return std::isfinite(number) ? std::clamp(number, -limit, limit) : 0;
}

inline std::int64_t integer_of(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value ? whole_number(*value).value_or(-1) : -1;
}

}  // namespace nuvro::linux_platform::devtools
