#pragma once
#include <windows.h>

#include <string>

namespace kerangka::platform::windows {

// The system's message for a Windows error code followed by " (os error N)".
std::string os_error_text(DWORD code);

}  // namespace kerangka::platform::windows
