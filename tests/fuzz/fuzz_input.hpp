#pragma once

// The fuzz targets, and reading a fuzz input as the small text formats they take, so that the
// seed inputs in corpus/ stay readable and a fuzzer's mutations keep most of their shape.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvro::fuzzing {

// Every target is a function of the one fuzzing program (fuzz_main.cpp), registered under its
// name; the program runs the target it is started as (fuzz_NAME, a link to it).
using Target = int (*)(const std::uint8_t* data, std::size_t size);
bool register_target(const char* name, Target target);

#define NUVRO_FUZZ_TARGET(name)                                                                          \
  static int fuzz_target_##name(const std::uint8_t* data, std::size_t size);                          \
  [[maybe_unused]] static const bool fuzz_target_##name##_registered =                                \
      ::nuvro::fuzzing::register_target(#name, fuzz_target_##name);                                     \
  static int fuzz_target_##name(const std::uint8_t* data, std::size_t size)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text up to the first line break (without it), and the rest after it.
inline std::pair<std::string_view, std::string_view> first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

// An HTTP-like request: "METHOD ADDRESS", then "Name: value" lines up to an empty line, then the
// body. Lines without ": " become a header with an empty value.
struct TextRequest {
  std::string method;
  std::string address;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

inline TextRequest read_request(std::string_view text) {
  TextRequest request;
  auto [start, rest] = first_line(text);
  const std::size_t space = start.find(' ');
  request.method = std::string(start.substr(0, space));
  if (space != std::string_view::npos) request.address = std::string(start.substr(space + 1));
  while (!rest.empty()) {
    auto [line, after] = first_line(rest);
    rest = after;
    if (line.empty()) break;
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
      request.headers.emplace_back(std::string(line), std::string());
    else
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  request.body = std::string(rest);
  return request;
}

}  // namespace nuvro::fuzzing
