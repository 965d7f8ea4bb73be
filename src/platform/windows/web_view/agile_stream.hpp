#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

#include "platform/windows/com_object.hpp"

namespace nuvro::windows_platform {

// A read-only stream over bytes it owns, usable from any thread (it answers for IAgileObject): the
// runtime reads a response's content off the window's thread, and a stream that is agile, or made
// off that thread, spares the window's thread the marshalling (ICoreWebView2WebResourceResponse's
// reference: "Stream should be agile or be created from a background thread").
ComPtr<IStream> make_agile_stream(std::vector<std::uint8_t> bytes);

}  // namespace nuvro::windows_platform
