/*
 * Turns logical window sizes into physical pixels for a new window. DPI comes from GetDpiForWindow
 * or GetDpiForMonitor, each looked up once at run time, with 96 when neither answers; frames come
 * from AdjustWindowRectExForDpi, or AdjustWindowRectEx without it. initial_placement combines
 * these: it raises the wanted size to the minimum, centres it in the primary monitor's work area
 * when asked, and sizes it at the DPI of the monitor holding that position.
 */
#include "placement.hpp"

#include <algorithm>
#include <cmath>

#include "handles.hpp"

namespace kerangka::win32 {

namespace {

// Windows 8.1 and 10 functions, looked up at run time (Wine has them too).
enum MonitorDpiType { kEffectiveDpi = 0 };
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR monitor, int type, UINT* dpi_x, UINT* dpi_y);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND window);
using AdjustForDpiFunction = BOOL(WINAPI*)(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi);

template <class Function>
Function user32_function(const char* name) {
  // GetModuleHandleW finds user32.dll already in the process without loading it or adding a
  // reference.
  return platform::windows::system_function<Function>(::GetModuleHandleW(L"user32.dll"), name);
}

// The primary monitor always has its top-left corner at the origin of the virtual screen.
HMONITOR primary_monitor() { return ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

}  // namespace

UINT monitor_dpi(HMONITOR monitor) {
  // Looked up once, on the first call; a missing library or function leaves it null, and every
  // call then returns 96.
  static const auto get_dpi = platform::windows::system_function<GetDpiForMonitorFunction>(
      platform::windows::system_library(L"shcore.dll"), "GetDpiForMonitor");
  UINT x = 0, y = 0;
  // Only the horizontal DPI is used; a zero there also gives 96.
  if (monitor == nullptr || get_dpi == nullptr || FAILED(get_dpi(monitor, kEffectiveDpi, &x, &y)) || x == 0) {
    return kDefaultDpi;
  }
  return x;
}

UINT window_dpi(HWND window) {
  static const auto get_dpi = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
  // GetDpiForWindow gives 0 for an invalid window, and then the monitor nearest the window
  // decides.
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : monitor_dpi(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

int to_physical(double logical, UINT dpi) {
  // Example: 100 logical pixels at 144 DPI are 100 × 144 / 96 = 150 physical pixels; at 120 DPI,
  // 125.
  return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / kDefaultDpi));
}

RECT frame_of(DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust = user32_function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, 0, 0};
  // On failure the rectangle is reset, and the frame is taken at the system DPI instead.
  if (adjust == nullptr || !adjust(&frame, style, FALSE, ex_style, dpi)) {
    frame = RECT{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  return frame;
}

SIZE outer_size(SIZE inner, DWORD style, DWORD ex_style, UINT dpi) {
  const RECT frame = frame_of(style, ex_style, dpi);
  // Example: a frame of {-8, -31, 8, 8} around an 800 × 600 client area gives 816 × 639.
  return SIZE{inner.cx + (frame.right - frame.left), inner.cy + (frame.bottom - frame.top)};
}

POINT centred_in(const RECT& work, int centred_width, int centred_height) {
  // Integer division in C++ rounds toward zero, as the halvings must.
  return POINT{work.left + ((work.right - work.left) - centred_width) / 2,
               work.top + ((work.bottom - work.top) - centred_height) / 2};
}

RECT monitor_area(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) return info.rcMonitor;
  // Without monitor info, the primary screen's size placed at the origin is used.
  return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

RECT work_area(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) return info.rcWork;
  return monitor_area(monitor);
}

InitialPlacement initial_placement(const backend::WindowSpec& wanted, DWORD style, DWORD ex_style) {
  double width = wanted.width;
  double height = wanted.height;
  if (wanted.min_size) {
    width = std::max(width, wanted.min_size->first);
    height = std::max(height, wanted.min_size->second);
  }
  const HMONITOR primary = primary_monitor();
  const UINT primary_dpi = monitor_dpi(primary);
  InitialPlacement placement;
  if (wanted.center) {
    // Centred as a window whose frame adds its full width and only its top
    // part (the caption included) to the height.
    const SIZE inner{to_physical(width, primary_dpi), to_physical(height, primary_dpi)};
    const RECT frame = frame_of(style, ex_style, primary_dpi);
    // frame.top is negative, so inner.cy - frame.top adds the caption and top border: 600 tall
    // with a top of -31 is centred as 631.
    placement.position =
        centred_in(work_area(primary), inner.cx + (frame.right - frame.left), inner.cy - frame.top);
  }
  // The size at the DPI of the monitor that holds the position (the primary
  // one without a position), frame added.
  const UINT dpi = placement.position ? monitor_dpi(::MonitorFromPoint(*placement.position, MONITOR_DEFAULTTONEAREST))
                                      : primary_dpi;
  placement.outer = outer_size(SIZE{to_physical(width, dpi), to_physical(height, dpi)}, style, ex_style, dpi);
  return placement;
}

SIZE minimum_outer_size(std::pair<double, double> min_inner, DWORD style, DWORD ex_style, UINT dpi) {
  return outer_size(SIZE{to_physical(min_inner.first, dpi), to_physical(min_inner.second, dpi)}, style, ex_style,
                    dpi);
}

}  // namespace kerangka::win32
