#include "native_icon.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kerangka::win32 {

namespace {

Error not_converted() { return make_error(ErrorKind::Runtime, "the window icon could not be converted"); }

}  // namespace

Result<UniqueIcon> make_native_icon(const RgbaImage& image) {
  constexpr std::uint32_t kLargest = 1024;  // far beyond any icon Windows shows
  if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return not_converted();
  }
  const auto width = static_cast<LONG>(image.width);
  const auto height = static_cast<LONG>(image.height);

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top-down, as the image has them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  const ScreenDc screen(::GetDC(nullptr));
  UniqueBitmap colour(::CreateDIBSection(screen.get(), reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                         &bits, nullptr, 0));
  if (!colour || bits == nullptr) return not_converted();
  // R, G, B, A to B, G, R, A.
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.pixels.data();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = in[i + 3];
  }
  ::GdiFlush();

  // An all-zero mask: the colour bitmap's alpha decides what shows.
  const std::size_t mask_stride = ((image.width + 15) / 16) * 2;
  const std::vector<std::uint8_t> mask_bits(mask_stride * image.height, 0);
  UniqueBitmap mask(::CreateBitmap(width, height, 1, 1, mask_bits.data()));
  if (!mask) return not_converted();

  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmColor = colour.get();
  parts.hbmMask = mask.get();
  // CreateIconIndirect copies the bitmaps; ours go when this returns.
  UniqueIcon icon(::CreateIconIndirect(&parts));
  if (!icon) return not_converted();
  return icon;
}

}  // namespace kerangka::win32
