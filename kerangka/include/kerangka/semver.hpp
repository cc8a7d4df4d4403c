#pragma once
// Semantic Versioning 2.0.0: parsing, precedence and the standard text form.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kerangka/result.hpp"

namespace kerangka {

// A pre-release identifier is numeric or alphanumeric.
using PrereleaseIdentifier = std::variant<std::uint64_t, std::string>;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PrereleaseIdentifier> pre;
  std::vector<std::string> build;

  std::string to_string() const;

  // Precedence as the standard defines it; build metadata is ignored.
  std::strong_ordering precedence(const Version& other) const;
  // Full equality, build metadata included.
  bool operator==(const Version& other) const = default;
};

Result<Version> parse_version(std::string_view text);

}  // namespace kerangka
