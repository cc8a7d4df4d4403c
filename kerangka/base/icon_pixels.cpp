/*
 * Turns an icon's GDI pixels (B, G, R, A) into RGBA and takes the alpha from the mask when the
 * colour bitmap has none; it also picks an icon edge from a system metric.
 */
#include "icon_pixels.hpp"

#include <algorithm>
#include <utility>

namespace kerangka::detail {

namespace {

constexpr std::size_t kPixel = 4;
constexpr std::size_t kAlpha = 3;

bool has_alpha(const std::vector<std::uint8_t>& bgra) {
  // Only whole four-byte pixels are checked; a trailing partial pixel is ignored.
  for (std::size_t i = 0; i + kPixel <= bgra.size(); i += kPixel) {
    if (bgra[i + kAlpha] != 0) return true;
  }
  return false;
}

}  // namespace

std::uint32_t icon_edge(int metric) { return metric < 1 ? 32u : static_cast<std::uint32_t>(metric); }

std::optional<std::vector<std::uint8_t>> icon_rgba(std::vector<std::uint8_t> colour, const MaskReader& read_mask) {
  if (!has_alpha(colour)) {
    const std::optional<std::vector<std::uint8_t>> mask = read_mask();
    if (!mask) return std::nullopt;
    // Only the pixels present in both buffers take their alpha from the mask; with a shorter mask
    // the remaining pixels keep alpha 0.
    const std::size_t pixels = std::min(colour.size() / kPixel, mask->size() / kPixel);
    for (std::size_t i = 0; i < pixels; ++i) {
      colour[i * kPixel + kAlpha] = (*mask)[i * kPixel] == 0 ? 0xFF : 0x00;
    }
  }
  for (std::size_t i = 0; i + kPixel <= colour.size(); i += kPixel) {
    std::swap(colour[i], colour[i + 2]);
  }
  return colour;
}

}  // namespace kerangka::detail
