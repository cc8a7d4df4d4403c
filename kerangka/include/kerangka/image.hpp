#pragma once
#include <cstdint>
#include <vector>

namespace kerangka {

// 8-bit RGBA pixels, rows top-down, each row width * 4 bytes, no padding.
// Invariant: pixels.size() == width * height * 4 and width, height >= 1.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace kerangka
