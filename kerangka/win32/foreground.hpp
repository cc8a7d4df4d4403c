#pragma once
#include <windows.h>

namespace kerangka::win32 {

// Brings `window` to the foreground. When Windows refuses (another program
// has the foreground and did not allow it), one synthetic press and release
// of the left Alt key counts as the user's input, and the request is made
// once more.
void bring_to_foreground(HWND window);

}  // namespace kerangka::win32
