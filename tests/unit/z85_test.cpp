/*
 * Checks the Z85 encoder against fixed input and output pairs, and checks that it refuses inputs
 * whose length is not a multiple of four. It also checks that the invoke-key wrapper accepts only
 * 16 bytes. Random keys are decoded back by a small local decoder built on the same alphabet,
 * which is the reference for the round trip.
 */
#include "kerangka/z85.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>
#include <vector>

namespace {

// A character's index in this string is its digit value, from 0 to 84. The decoder and the
// alphabet check in the random test both rely on this order.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Narrows each int to a byte, so test vectors can be written as plain literal lists.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// An independent decoder, used to check that encoding loses nothing.
std::vector<std::uint8_t> z85_decode(std::string_view text) {
  // Expects text whose length is a multiple of five and which uses only alphabet characters.
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t word = 0;
    // A 64-bit word holds any five-digit group without wrapping, because 85^5 - 1 = 4437053124 is
    // larger than 2^32 - 1. For example, "00000" gives 0, which becomes four zero bytes.
    for (std::size_t k = 0; k < 5; ++k) word = word * 85 + kAlphabet.find(text[i + k]);
    // Shifts of 24, 16, 8 and 0 emit the word most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return out;
}

TEST(Z85, KnownVectors) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string_view out;
  };
  // Each word 0xFFFFFFFF encodes to "%nSc0", hence the fourfold repeat. Empty input is a success
  // with empty output, not a refusal.
  const Case cases[] = {
      {bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}), "HelloWorld"},
      {std::vector<std::uint8_t>(16, 0x00), "00000000000000000000"},
      {std::vector<std::uint8_t>(16, 0xFF), "%nSc0%nSc0%nSc0%nSc0"},
      {bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), "009c61o!#m2NH?C3>iWS"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto encoded = kerangka::z85_encode(c.in);
    ASSERT_TRUE(encoded.has_value()) << c.out;
    EXPECT_EQ(*encoded, c.out);
  }
}

TEST(Z85, RefusesLengthsThatAreNotWholeWords) {
  // Zero is left out on purpose, since the empty input is accepted above.
  for (std::size_t n : {1u, 2u, 3u, 5u, 6u, 7u, 15u, 17u}) {
    std::vector<std::uint8_t> in(n, 0x42);
    EXPECT_FALSE(kerangka::z85_encode(in).has_value()) << n;
  }
}

TEST(Z85, InvokeKeyNeedsExactlySixteenBytes) {
  // Lengths 4, 12, 20 and 32 are whole words and are still refused, so the key check is on the
  // exact length and not only on word alignment.
  for (std::size_t n : {0u, 4u, 12u, 15u, 17u, 20u, 32u}) {
    std::vector<std::uint8_t> in(n, 0x42);
    EXPECT_FALSE(kerangka::encode_invoke_key(in).has_value()) << n;
  }
  auto key = kerangka::encode_invoke_key(std::vector<std::uint8_t>(16, 0xFF));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, "%nSc0%nSc0%nSc0%nSc0");
}

TEST(Z85, InvokeKeysAreTwentyAlphabetCharactersAndDecodeBack) {
  // The fixed seed makes all 500 rounds the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    std::array<std::uint8_t, 16> in{};
    for (auto& b : in) b = static_cast<std::uint8_t>(byte(rng));
    auto key = kerangka::encode_invoke_key(in);
    ASSERT_TRUE(key.has_value());
    // Sixteen bytes are four words, and each word gives five characters: 20 in all.
    ASSERT_EQ(key->size(), 20u);
    for (char c : *key) ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << *key;
    EXPECT_EQ(z85_decode(*key), std::vector<std::uint8_t>(in.begin(), in.end()));
    // The same bytes always give the same key.
    EXPECT_EQ(kerangka::encode_invoke_key(in), key);
  }
}

}  // namespace
