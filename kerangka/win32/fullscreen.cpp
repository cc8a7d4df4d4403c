/*
 * Switches a top-level window in and out of borderless full screen. enter saves the placement and
 * the frame bits of both styles, strips those bits, stretches the window over its nearest monitor
 * and tells the taskbar; leave puts back the saved bits and placement. active_ turns a repeated
 * enter or leave into no change.
 */
#include "fullscreen.hpp"

#include "placement.hpp"

namespace kerangka::win32 {

namespace {

// Only these bits are removed and saved, so other style bits changed while in full screen survive
// leave.
constexpr LONG_PTR kFrame = WS_CAPTION | WS_THICKFRAME;
constexpr LONG_PTR kExFrame = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
constexpr UINT kFrameChanged = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

}  // namespace

void BorderlessFullscreen::enter(HWND window) {
  if (active_) return;
  saved_placement_ = WINDOWPLACEMENT{};
  saved_placement_.length = sizeof saved_placement_;
  // When the placement cannot be read, nothing has changed yet and the window stays framed and
  // inactive.
  if (!::GetWindowPlacement(window, &saved_placement_)) return;
  // A maximized window is restored first, so that it is not clamped to the
  // work area; the saved placement brings the maximized state back.
  if (::IsZoomed(window)) ::ShowWindow(window, SW_RESTORE);

  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR ex_style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  saved_frame_ = style & kFrame;
  saved_ex_frame_ = ex_style & kExFrame;
  ::SetWindowLongPtrW(window, GWL_STYLE, style & ~kFrame);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ex_style & ~kExFrame);

  const RECT area = monitor_area(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  ::SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 kFrameChanged);
  active_ = true;
  mark(window, true);
}

void BorderlessFullscreen::leave(HWND window) {
  if (!active_) return;
  // Cleared before the styles change back, so a repeated leave does nothing.
  active_ = false;
  ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | saved_frame_);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | saved_ex_frame_);
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0, kFrameChanged | SWP_NOMOVE | SWP_NOSIZE);
  // A hidden window keeps hidden: the placement's show command would show it.
  if (!::IsWindowVisible(window)) saved_placement_.showCmd = SW_HIDE;
  ::SetWindowPlacement(window, &saved_placement_);
  mark(window, false);
}

void BorderlessFullscreen::mark(HWND window, bool fullscreen) {
  // The taskbar object is made once, on the first mark; if that fails, later calls skip marking
  // and never retry.
  if (!taskbar_tried_) {
    taskbar_tried_ = true;
    ComPtr<ITaskbarList2> taskbar;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList2,
                                     reinterpret_cast<void**>(taskbar.put()))) &&
        SUCCEEDED(taskbar->HrInit())) {
      taskbar_ = std::move(taskbar);
    }
  }
  if (taskbar_) (void)taskbar_->MarkFullscreenWindow(window, fullscreen ? TRUE : FALSE);
}

}  // namespace kerangka::win32
