#pragma once
// A window icon from the shell's RGBA pixels.
#include "holders.hpp"
#include "kerangka/image.hpp"
#include "kerangka/result.hpp"

namespace kerangka::win32 {

// An icon of the image's own size: a 32-bit top-down colour bitmap with the
// image's alpha, and a mask. Fails (Runtime) for an image that breaks its
// invariant or when GDI cannot make the icon.
Result<UniqueIcon> make_native_icon(const RgbaImage& image);

}  // namespace kerangka::win32
