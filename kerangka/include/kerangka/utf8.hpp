#pragma once
// Stepping through UTF-8 one Unicode scalar value at a time. A byte that does not start a well-formed sequence stands for
// itself as 0xDC00 + byte: a lone surrogate, which no well-formed UTF-8 can
// yield, so such a byte only ever equals the same byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kerangka::utf8 {

inline constexpr char32_t kInvalidByteBase = 0xDC00;

// Reads the scalar value at `pos` and advances `pos` past it.
inline char32_t next_scalar(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[pos + k]); };
  const std::uint8_t lead = byte(0);
  const std::size_t left = text.size() - pos;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1Fu;
  } else if (lead == 0xE0) {
    need = 2, lo = 0xA0, value = lead & 0x0Fu;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2, value = lead & 0x0Fu;
  } else if (lead == 0xED) {
    need = 2, hi = 0x9F, value = lead & 0x0Fu;
  } else if (lead == 0xF0) {
    need = 3, lo = 0x90, value = lead & 0x07u;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3, value = lead & 0x07u;
  } else if (lead == 0xF4) {
    need = 3, hi = 0x8F, value = lead & 0x07u;
  }
  bool ok = need > 0 && left > need;
  for (std::size_t k = 1; ok && k <= need; ++k) {
    const std::uint8_t c = byte(k);
    ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    value = (value << 6) | (c & 0x3Fu);
  }
  if (!ok) {
    ++pos;
    return kInvalidByteBase + lead;
  }
  pos += need + 1;
  return value;
}

// True for what `next_scalar` gives for a byte that starts no well-formed
// sequence.
inline bool is_invalid_byte(char32_t c) { return c >= kInvalidByteBase + 0x80 && c <= kInvalidByteBase + 0xFF; }

}  // namespace kerangka::utf8
