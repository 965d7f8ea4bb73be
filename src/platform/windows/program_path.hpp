#pragma once

#include <string>

namespace nuvro::windows_platform {

// The full path of the running program's file; empty when the system does not tell it.
std::wstring program_path();

}  // namespace nuvro::windows_platform
