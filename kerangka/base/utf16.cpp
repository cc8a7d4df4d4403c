/*
 * Converts between UTF-16 and UTF-8 without ever failing. On the way to UTF-8, each bad surrogate
 * becomes U+FFFD; on the way back, the UTF-8 is first repaired by utf8_lossy and then encoded as
 * UTF-16, one scalar value at a time.
 */
#include "utf16.hpp"

#include "kerangka/utf8.hpp"
#include "utf8_lossy.hpp"

namespace kerangka::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes c as one to four bytes. c must be a scalar value no greater than U+10FFFF, and the caller
// guarantees this because it replaces surrogates before the call.
void append_utf8(std::string& out, char32_t c) {
  auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t scalar = unit;
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is
      // skipped.
      scalar = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      scalar = kReplacement;
    }
    append_utf8(out, scalar);
  }
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
  // Repaired first, so every step below reads a well-formed scalar value.
  const std::string valid = utf8_lossy(text);
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 has bytes, so this one reservation is enough.
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const char32_t c = utf8::next_scalar(valid, pos);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Example: 0x1F600 - 0x10000 = 0xF600, which gives a high unit of 0xD800 + 0x3D and a low
      // unit of 0xDC00 + 0x200.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace kerangka::detail
