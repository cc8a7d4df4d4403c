// Z85 (ZeroMQ RFC 32): base 85 over big-endian 32-bit words, with an
// alphabet that needs no quoting inside JSON strings or script literals.
#include "kerangka/z85.hpp"

#include <string_view>

namespace kerangka {

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::size_t kInvokeKeyBytes = 16;

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                         (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int d = 4; d >= 0; --d) {
      group[d] = kAlphabet[word % 85];
      word /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::string> encode_invoke_key(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kInvokeKeyBytes) return std::nullopt;
  return z85_encode(bytes);
}

}  // namespace kerangka
