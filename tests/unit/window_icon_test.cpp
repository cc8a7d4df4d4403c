// The Linux default window icon: which image of the embedded set is taken,
// and that a broken or lying image gives no icon instead of a wrong one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "embedded_icons.hpp"
#include "kerangka/backend.hpp"

namespace {

using kerangka::platform::EmbeddedIcon;

std::span<const std::uint8_t> png_of(std::uint32_t edge) {
  for (const EmbeddedIcon& icon : veltaro::embedded_icons()) {
    if (icon.size == edge) return icon.png;
  }
  ADD_FAILURE() << "no image of " << edge << " pixels in the set";
  return {};
}

TEST(WindowIcon, TakesTheLargeIconSizeOrTheNearestLarger) {
  struct Case {
    std::vector<std::uint32_t> offered;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{16, 24, 32, 48, 64, 128, 256}, 48},
      {{256, 128, 64, 48, 32}, 48},
      {{16, 32, 64, 256}, 64},
      {{16, 24, 32}, 32},
      {{256}, 256},
  };
  for (const Case& c : cases) {
    std::vector<EmbeddedIcon> set;
    for (std::uint32_t edge : c.offered) set.push_back(EmbeddedIcon{edge, png_of(edge)});
    const auto icon = kerangka::platform::load_window_icon(set);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, c.expected);
    EXPECT_EQ(icon->height, c.expected);
    EXPECT_EQ(icon->pixels.size(), static_cast<std::size_t>(c.expected) * c.expected * 4);
  }
}

TEST(WindowIcon, NothingUsableGivesNoIcon) {
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const auto png48 = png_of(48);
  const std::vector<std::uint8_t> cut(png48.begin(), png48.begin() + png48.size() / 2);
  const std::vector<std::vector<EmbeddedIcon>> sets = {
      {},
      {EmbeddedIcon{48, garbage}},
      {EmbeddedIcon{48, cut}},
      // An image that is not the size it claims to be.
      {EmbeddedIcon{64, png48}},
      {EmbeddedIcon{0, png48}},
  };
  for (const auto& set : sets) EXPECT_FALSE(kerangka::platform::load_window_icon(set).has_value());
}

}  // namespace
