#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nuvro {

// The parts one after the other, in one allocation.
inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace nuvro
