#pragma once
// Reading bytes as UTF-8 the lossy way: each maximal invalid subpart (as the
// Unicode standard recommends) becomes one U+FFFD.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerangka::detail {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);

std::string utf8_lossy(std::string_view bytes);

// Leaves valid content untouched (no copy); rewrites it otherwise.
void make_valid_utf8(std::vector<std::uint8_t>& bytes);

}  // namespace kerangka::detail
