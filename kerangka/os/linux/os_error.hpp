#pragma once
#include <string>

namespace kerangka::platform {

// The system's text for an errno value followed by " (os error N)", as the
// shell's error texts quote operating-system failures.
std::string os_error_text(int code);

}  // namespace kerangka::platform
