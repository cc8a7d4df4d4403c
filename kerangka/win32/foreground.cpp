/*
 * Brings a window to the foreground, retrying once after a synthetic left Alt press and release
 * when the first request is refused.
 */
#include "foreground.hpp"

namespace kerangka::win32 {

namespace {

void press_and_release_left_alt() {
  const auto scan = static_cast<WORD>(::MapVirtualKeyW(VK_LMENU, MAPVK_VK_TO_VSC));
  INPUT inputs[2]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_LMENU;
    input.ki.wScan = scan;
    input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  }
  // Both events carry the extended left Alt key; only the second is marked as its release.
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  ::SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace

void bring_to_foreground(HWND window) {
  if (::SetForegroundWindow(window)) return;
  press_and_release_left_alt();
  ::SetForegroundWindow(window);
}

}  // namespace kerangka::win32
