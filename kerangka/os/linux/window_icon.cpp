// The default window icon on Linux: the image of the embedded icon set at
// the size window managers use for large window icons (48 pixels: the size
// task switchers and docks show; the set's other images stay unused),
// decoded from PNG. The nearest larger image stands in when that size is
// missing, the largest when none is larger.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "kerangka/backend.hpp"

namespace kerangka::platform {

namespace {

constexpr std::uint32_t kLargeIconSize = 48;
// Larger images are not expected in an icon set and are not decoded.
constexpr std::uint32_t kLargestEdge = 1024;

const EmbeddedIcon* pick(std::span<const EmbeddedIcon> icons) {
  const EmbeddedIcon* best = nullptr;
  for (const EmbeddedIcon& icon : icons) {
    if (icon.size == 0 || icon.png.empty()) continue;
    if (!best) {
      best = &icon;
      continue;
    }
    const bool fits = icon.size >= kLargeIconSize;
    const bool best_fits = best->size >= kLargeIconSize;
    if (fits && (!best_fits || icon.size < best->size)) best = &icon;
    if (!fits && !best_fits && icon.size > best->size) best = &icon;
  }
  return best;
}

std::optional<RgbaImage> decode(const EmbeddedIcon& icon) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, icon.png.data(), icon.png.size())) return std::nullopt;
  // The declared size is checked before anything is allocated for it.
  if (image.width != icon.size || image.height != icon.size || image.width > kLargestEdge) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * 4) return std::nullopt;
  return out;
}

}  // namespace

std::optional<RgbaImage> load_window_icon(std::span<const EmbeddedIcon> icons) {
  const EmbeddedIcon* chosen = pick(icons);
  if (!chosen) return std::nullopt;
  return decode(*chosen);
}

}  // namespace kerangka::platform
