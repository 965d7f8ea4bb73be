#include "bridge/bridge_scripts.hpp"

#include "bridge/script_templates.hpp"

namespace nuvro {

std::string ipc_channel_script() { return std::string(script_templates::ipc_channel_js); }

}  // namespace nuvro
