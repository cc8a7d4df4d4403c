#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kerangka {

// Z85 (ZeroMQ RFC 32): every 4 bytes, read big-endian, become 5 characters.
// Input whose length is not a multiple of 4 is refused (nothing), never padded.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The per-run invoke key: 16 random bytes in Z85, always 20 characters.
// Any other number of bytes is refused.
std::optional<std::string> encode_invoke_key(std::span<const std::uint8_t> bytes);

}  // namespace kerangka
