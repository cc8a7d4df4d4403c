/*
 * Checks and repairs UTF-8. next_step measures one sequence from its lead byte and from the range
 * allowed for its first continuation byte. is_valid_utf8 calls it after skipping ASCII, and the
 * two repairers run lossy_into only when validation fails, so valid input is returned or kept as
 * it is.
 */
#include "utf8_lossy.hpp"

#include <cstring>

namespace kerangka::detail {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `pos` (`valid` true), or the
// length of the maximal subpart of an ill-formed one (`valid` false).
struct Step {
  std::size_t length;
  bool valid;
};

Step next_step(const std::uint8_t* p, std::size_t n) {
  std::uint8_t lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    // A first continuation byte of at least A0 rules out overlong three-byte forms; F0 below does
    // the same for four-byte forms with 90.
    need = 2, lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    need = 3, lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes used as a lead, C0, C1 and F5 and above are each one invalid byte.
    return {1, false};
  }
  // The maximal subpart ends before the first out-of-range byte, which is not consumed and starts
  // the next step. Example: E0 80 gives {1, false}, because 80 is below A0; 80 is then read again
  // as a lone continuation byte, so two U+FFFD result.
  for (std::size_t k = 1; k <= need; ++k) {
    // Input that ends in the middle of a sequence ends the subpart there; for example, a lone E2
    // at the end gives {1, false}.
    if (k >= n) return {k, false};
    std::uint8_t c = p[k];
    bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return {k, false};
  }
  return {need + 1, true};
}

template <class Out>
void lossy_into(const std::uint8_t* p, std::size_t n, Out& out) {
  std::size_t i = 0;
  while (i < n) {
    Step s = next_step(p + i, n - i);
    if (s.valid) {
      out.insert(out.end(), p + i, p + i + s.length);
    } else {
      out.insert(out.end(), kReplacement, kReplacement + 3);
    }
    i += s.length;
  }
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Pages are mostly ASCII: skip it eight bytes at a time.
    if (bytes.size() - i >= 8) {
      // memcpy avoids an unaligned read, and the mask tests every byte's high bit at once,
      // whatever the byte order.
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    Step s = next_step(bytes.data() + i, bytes.size() - i);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (is_valid_utf8({p, bytes.size()})) return std::string(bytes);
  std::string out;
  // The extra 8 bytes leave room for a few three-byte replacements that grow out of one-byte
  // invalid parts.
  out.reserve(bytes.size() + 8);
  lossy_into(p, bytes.size(), out);
  return out;
}

void make_valid_utf8(std::vector<std::uint8_t>& bytes) {
  if (is_valid_utf8(bytes)) return;
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + 8);
  lossy_into(bytes.data(), bytes.size(), out);
  bytes = std::move(out);
}

}  // namespace kerangka::detail
