// Fuzzes the second-instance notice reader: the first 8 bytes are the kind
// (little-endian), the rest is the payload. Checks that whatever arrives the
// reader gives valid UTF-8, that kind 1543 splits into exactly one piece more
// than it has 0x00 bytes, and that a payload it builds reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kerangka/notice.hpp"
#include "kerangka/single_instance.hpp"

namespace {

// Well-formed UTF-8 by the table of the Unicode standard (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = b[i];
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    else return false;
    if (i + len > n || b[i + 1] < lo || b[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t kind = 0;
  for (int i = 7; i >= 0; --i) kind = (kind << 8) | data[i];
  // Fold most kinds onto the two accepted ones so the readers get the input.
  if ((kind & 0xFF00) == 0) kind = (kind & 1) != 0 ? kerangka::NOTICE_KIND : kerangka::OLDER_NOTICE_KIND;
  const std::span<const std::uint8_t> payload(data + 8, size - 8);

  const auto notice = kerangka::parse_notice(kind, payload);
  if (kind != kerangka::NOTICE_KIND && kind != kerangka::OLDER_NOTICE_KIND) {
    if (notice) std::abort();
    return 0;
  }
  if (!notice) std::abort();
  if (!valid_utf8(notice->cwd)) std::abort();
  for (const auto& arg : notice->args) {
    if (!valid_utf8(arg)) std::abort();
  }
  if (kind == kerangka::NOTICE_KIND) {
    std::size_t zeros = 0;
    for (std::uint8_t b : payload) zeros += b == 0 ? 1 : 0;
    if (notice->args.size() != zeros) std::abort();
    // A payload built from what was read reads back the same.
    const auto rebuilt = kerangka::build_notice_payload(notice->cwd, notice->args);
    if (kerangka::parse_notice(kind, rebuilt) != notice) std::abort();
  }
  return 0;
}
