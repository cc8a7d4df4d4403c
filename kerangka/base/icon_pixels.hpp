#pragma once
// Turning the 32-bit pixels of an icon, as GDI reads them (B, G, R, A, rows
// top-down), into RGBA. Kept apart from the GDI calls so that the rules can be
// tested anywhere.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kerangka::detail {

// The icon edge for a large-icon system metric: a value below 1 gives 32.
std::uint32_t icon_edge(int metric);

// Reads the icon's mask as 32-bit pixels (a mask bit 0 reads as black);
// nothing when the read fails.
using MaskReader = std::function<std::optional<std::vector<std::uint8_t>>()>;

// `colour` is the colour bitmap's B, G, R, A pixels. When every whole pixel's
// alpha byte is 0 (also when there is no whole pixel) the icon carries no
// alpha of its own: the mask is read, and each pixel that has a mask pixel
// becomes opaque where the mask's first byte is 0 and transparent otherwise;
// a failed mask read gives nothing. Otherwise the mask is never read and
// every alpha byte stays. Then B and R of every whole pixel are swapped.
std::optional<std::vector<std::uint8_t>> icon_rgba(std::vector<std::uint8_t> colour, const MaskReader& read_mask);

}  // namespace kerangka::detail
