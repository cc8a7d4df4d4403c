#pragma once
// What the running copy does when the program is started a second time.
#include <string>
#include <vector>

#include "kerangka/app.hpp"

namespace veltaro {

// Brings the main window forward: restored when minimized, then focused. The
// arguments and the working directory of the second start are not used.
void on_second_instance(kerangka::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace veltaro
