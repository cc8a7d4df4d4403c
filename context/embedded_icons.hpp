#pragma once
#include <span>

#include "kerangka/backend.hpp"

namespace veltaro {

// The images of icons/icon.ico (16 to 256 pixels, PNG), compiled into the
// program where the window icon does not come from an icon resource; empty
// in the Windows build, whose executable carries the icon as a resource.
std::span<const kerangka::platform::EmbeddedIcon> embedded_icons();

}  // namespace veltaro
