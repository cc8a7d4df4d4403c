#pragma once
#include <string_view>

namespace veltaro {

// The one page script of the program, run at the start of every document of
// the main window, after the shell's own scripts.
extern const std::string_view BRIDGE_SCRIPT;

}  // namespace veltaro
