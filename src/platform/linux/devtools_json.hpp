#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

// Reading the members of DevTools protocol messages, where a member may be missing or of another
// kind: texts are empty, objects empty, numbers 0 (or -1 for a missing integer).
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

inline double number_of(const boost::json::value& value) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return 0;
}

inline std::int64_t integer_of(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value ? static_cast<std::int64_t>(number_of(*value)) : -1;
}

}  // namespace nuvro::linux_platform::devtools
