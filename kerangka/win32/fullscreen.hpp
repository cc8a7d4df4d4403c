#pragma once
// Borderless full screen: the window loses its frame and covers the whole
// rectangle of its nearest monitor, taskbar included; leaving gives back the
// frame and the placement saved on entering.
#include <windows.h>
#include <shobjidl.h>

#include "com_ptr.hpp"

namespace kerangka::win32 {

class BorderlessFullscreen {
 public:
  bool active() const { return active_; }
  void enter(HWND window);
  void leave(HWND window);

 private:
  // Tells the taskbar, which otherwise stays above the window. Failures
  // (Wine has no such taskbar) change nothing.
  void mark(HWND window, bool fullscreen);

  bool active_ = false;
  WINDOWPLACEMENT saved_placement_{};
  LONG_PTR saved_frame_ = 0;     // the frame bits of the style
  LONG_PTR saved_ex_frame_ = 0;  // and of the extended style
  ComPtr<ITaskbarList2> taskbar_;
  bool taskbar_tried_ = false;
};

}  // namespace kerangka::win32
