// The system's random source, through the fallback where ProcessPrng is
// missing (as under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <vector>

#include "kerangka/backend.hpp"
#include "kerangka/z85.hpp"

namespace {

namespace platform = kerangka::platform;

bool process_prng_exists() {
  const HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr && ::GetProcAddress(module, "ProcessPrng") != nullptr;
}

TEST(RandomBytes, InvokeKeysDifferFromRunToRun) {
  ::testing::Test::RecordProperty("process_prng", process_prng_exists() ? "present" : "missing, fallback used");
  std::array<std::uint8_t, 16> first{}, second{};
  platform::random_bytes(first);
  platform::random_bytes(second);
  EXPECT_NE(first, second);
  const auto key_a = kerangka::encode_invoke_key(first);
  const auto key_b = kerangka::encode_invoke_key(second);
  ASSERT_TRUE(key_a && key_b);
  EXPECT_EQ(key_a->size(), 20u);
  EXPECT_NE(*key_a, *key_b);
}

TEST(RandomBytes, FillTheWholeBuffer) {
  // 64 KiB of random bytes hold every byte value; a buffer filled only in
  // part would keep its zeros at the end.
  std::vector<std::uint8_t> bytes(65536, 0);
  platform::random_bytes(bytes);
  std::bitset<256> seen;
  for (const auto b : bytes) seen.set(b);
  EXPECT_EQ(seen.count(), 256u);
  std::size_t zeros_at_end = 0;
  while (zeros_at_end < bytes.size() && bytes[bytes.size() - 1 - zeros_at_end] == 0) ++zeros_at_end;
  EXPECT_LT(zeros_at_end, 8u);
  platform::random_bytes(std::span<std::uint8_t>());  // nothing to fill is fine
}

}  // namespace
