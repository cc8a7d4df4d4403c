// The pixel rules of the default window icon: alpha from the colour bitmap
// or, without any, from the mask; then B and R swapped.
#include "icon_pixels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace {

using kerangka::detail::icon_edge;
using kerangka::detail::icon_rgba;
using Bytes = std::vector<std::uint8_t>;

TEST(IconEdge, ValuesBelowOneGive32) {
  const struct {
    int metric;
    std::uint32_t edge;
  } cases[] = {{-7, 32}, {0, 32}, {1, 1}, {32, 32}, {48, 48}, {256, 256}};
  for (const auto& c : cases) EXPECT_EQ(icon_edge(c.metric), c.edge) << c.metric;
}

struct PixelCase {
  const char* name;
  Bytes colour;  // B, G, R, A
  std::optional<Bytes> mask;  // nothing: the mask read fails
  bool mask_read;
  std::optional<Bytes> expected;  // R, G, B, A
};

// Named in test lists by its name, not its bytes.
void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class IconRgba : public ::testing::TestWithParam<PixelCase> {};

TEST_P(IconRgba, TakesAlphaFromColourOrMask) {
  const PixelCase& c = GetParam();
  int reads = 0;
  const auto result = icon_rgba(c.colour, [&] {
    ++reads;
    return c.mask;
  });
  EXPECT_EQ(reads, c.mask_read ? 1 : 0);
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Icons, IconRgba,
    ::testing::Values(
        // One pixel with alpha is enough: every alpha byte stays, zeros too,
        // and the mask is never read.
        PixelCase{"alpha_present", {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}, Bytes{0, 0, 0, 0}, false,
                  Bytes{3, 2, 1, 0, 6, 5, 4, 128, 9, 8, 7, 255}},
        // No alpha at all: a mask pixel whose first byte is 0 gives an opaque
        // pixel, any other first byte a transparent one; its other bytes do not count.
        PixelCase{"alpha_from_mask", {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
                  Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true,
                  Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255}},
        // A mask of fewer pixels sets the alpha of as many pixels only; its
        // bytes short of a pixel are no pixel.
        PixelCase{"short_mask", {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, Bytes{0, 0, 0, 0, 0, 0}, true,
                  Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0}},
        // Bytes after the last whole pixel are neither tested, nor given
        // alpha, nor swapped.
        PixelCase{"partial_pixel_at_end", {1, 2, 3, 0, 9, 9}, Bytes{0, 0, 0, 0, 0, 0, 0, 0}, true,
                  Bytes{3, 2, 1, 255, 9, 9}},
        PixelCase{"no_whole_pixel", {1, 2, 3}, Bytes{0, 0, 0, 0}, true, Bytes{1, 2, 3}},
        PixelCase{"empty", {}, Bytes{}, true, Bytes{}},
        // Without alpha, a mask that cannot be read means no icon at all.
        PixelCase{"mask_read_fails", {1, 2, 3, 0}, std::nullopt, true, std::nullopt}),
    [](const ::testing::TestParamInfo<PixelCase>& p) { return std::string(p.param.name); });

}  // namespace
