#pragma once

// What the stand-in runtime's COM objects share: how they are made, and how calls are recorded. Tests only; never shipped.

#include <shlwapi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_api.hpp"
#include "recorder.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;

// A COM object answering for `Interface` and the interfaces it extends (`Also`).
template <class Interface, class... Also>
using Object = windows_platform::ComObject<Interface, Also...>;

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
  return windows_platform::adopt(new T(std::forward<Arguments>(arguments)...));
}

inline std::vector<std::uint8_t> read_all(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (!stream) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::uint8_t chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0)
    bytes.insert(bytes.end(), chunk, chunk + read);
  return bytes;
}

inline json::object call(std::string_view name) { return json::object{{"call", name}}; }

inline void record_value(std::string_view name, const json::value& value) {
  json::object entry = call(name);
  entry["value"] = value;
  record(std::move(entry));
}

inline json::value color_json(COREWEBVIEW2_COLOR color) { return json::array{color.A, color.R, color.G, color.B}; }

}  // namespace nuvro::standin
