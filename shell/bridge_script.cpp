// PLACEHOLDER: empty until the bridge script (shell/bridge.js) is embedded here.
#include "bridge_script.hpp"

namespace veltaro {

const std::string_view BRIDGE_SCRIPT = "";

}  // namespace veltaro
