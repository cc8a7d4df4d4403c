#pragma once
// Where a new window goes and how big it is, in physical pixels: logical
// sizes at the monitor's DPI, the frame of the window's style, and the
// centring in the primary monitor's work area.
#include <windows.h>

#include <optional>
#include <utility>

#include "kerangka/backend.hpp"

namespace kerangka::win32 {

inline constexpr UINT kDefaultDpi = 96;

// The monitor's DPI (GetDpiForMonitor where Windows has it), or 96.
UINT monitor_dpi(HMONITOR monitor);
// The DPI the window is drawn at, or 96.
UINT window_dpi(HWND window);

// Logical pixels at `dpi`, rounded to the nearest pixel.
int to_physical(double logical, UINT dpi);

// What a frame of `style` adds around a client area at `dpi`: a rectangle
// around an empty client area at the origin (left and top negative).
RECT frame_of(DWORD style, DWORD ex_style, UINT dpi);

// The outer size of a window whose client area is `inner`.
SIZE outer_size(SIZE inner, DWORD style, DWORD ex_style, UINT dpi);

// The top-left corner that centres a window in `work`: each halving of the
// difference rounded toward zero, so a window larger than the area starts
// before it. `centred_width` and `centred_height` are the sizes centred.
POINT centred_in(const RECT& work, int centred_width, int centred_height);

// The work area of `monitor`, or its whole rectangle when the system does
// not tell the work area.
RECT work_area(HMONITOR monitor);
RECT monitor_area(HMONITOR monitor);

// A new window's position and outer size.
struct InitialPlacement {
  std::optional<POINT> position;  // none: the system's default position
  SIZE outer{};
};

// The placement of a window made for `wanted` with `style`: its inner size
// (never below the minimum) at the DPI of the primary monitor and, when
// centred, its position in that monitor's work area.
InitialPlacement initial_placement(const backend::WindowSpec& wanted, DWORD style, DWORD ex_style);

// The smallest outer size a window of `style` keeps at `dpi`.
SIZE minimum_outer_size(std::pair<double, double> min_inner, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace kerangka::win32
