/*
 * Exercises kerangka's semantic versions. parse_version reads text into a Version made of three
 * unsigned 64-bit numbers, pre-release identifiers that are each a number or a string, and
 * build-metadata strings. On bad input it fails with a message naming the part it was reading.
 * to_string must reproduce the parsed text exactly. precedence orders versions while ignoring
 * build metadata, whereas == compares build metadata too.
 */
#include "kerangka/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kerangka::parse_version;
using kerangka::PrereleaseIdentifier;
using kerangka::Version;

TEST(Semver, ParsesValidVersions) {
  struct Case {
    std::string text;
    Version expected;
  };
  // A Version is written as {major, minor, patch, pre-release, build}. All-digit pre-release parts
  // become numbers, and any part containing another character stays a string, so "0A", "01a" and
  // "--" are strings. Build parts always stay strings, which keeps leading zeros like "001".
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"18446744073709551615.0.1", {18446744073709551615ull, 0, 1, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {std::string("alpha")}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {std::string("alpha"), std::uint64_t{1}}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{7}}, {}}},
      {"1.0.0-x.7.z.92", {1, 0, 0, {std::string("x"), std::uint64_t{7}, std::string("z"), std::uint64_t{92}}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {std::string("x-y-z"), std::string("--")}, {}}},
      {"1.0.0-0A.01a", {1, 0, 0, {std::string("0A"), std::string("01a")}, {}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {std::string("beta")}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
      {"1.0.0+001.007", {1, 0, 0, {}, {"001", "007"}}},
      {"1.2.3-rc.1+build.1", {1, 2, 3, {std::string("rc"), std::uint64_t{1}}, {"build", "1"}}},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message;
    EXPECT_EQ(*v, c.expected) << c.text;
    // The standard form gives back the text it was read from.
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(Semver, RefusesInvalidVersionsWithAClearText) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The message tells apart input that ends right after a number ("1.0") from input that ends
  // while a number is still expected ("1.0."). Leading zeros are refused in the three numbers and
  // in all-digit pre-release parts, but "0" alone is fine. A byte outside printable ASCII,
  // including NUL, is shown as a \x escape.
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input after major version number"},
      {"1.0", "unexpected end of input after minor version number"},
      {"1.0.", "unexpected end of input while parsing patch version number"},
      {".1.0", "unexpected character '.' while parsing major version number"},
      {"v1.0.0", "unexpected character 'v' while parsing major version number"},
      {"1.x.0", "unexpected character 'x' while parsing minor version number"},
      {"1.0.0 ", "unexpected character ' ' after patch version number"},
      {" 1.0.0", "unexpected character ' ' while parsing major version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"1,0.0", "unexpected character ',' after major version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.01", "invalid leading zero in patch version number"},
      {"18446744073709551616.0.0", "value of major version number does not fit in 64 bits"},
      {"1.0.0-", "empty identifier segment in pre-release"},
      {"1.0.0-alpha..1", "empty identifier segment in pre-release"},
      {"1.0.0-alpha.", "empty identifier segment in pre-release"},
      {"1.0.0-+build", "empty identifier segment in pre-release"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-alpha.00", "invalid leading zero in pre-release identifier"},
      {"1.0.0-99999999999999999999", "value of pre-release identifier does not fit in 64 bits"},
      {"1.0.0-alpha_beta", "unexpected character '_' in pre-release"},
      {"1.0.0-\xc3\xa9", "unexpected character '\\xc3' in pre-release"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+a..b", "empty identifier segment in build metadata"},
      {"1.0.0+a+b", "unexpected character '+' in build metadata"},
      {"1.0.0+a b", "unexpected character ' ' in build metadata"},
      {std::string("1.0.0\0", 6), "unexpected character '\\x00' after patch version number"},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
}

// A parse failure is recorded through EXPECT_TRUE, but the helper still returns Version{} so the
// comparison that follows can run.
Version parsed(const char* text) {
  auto v = parse_version(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Version{};
}

// Every pair in the strictly ascending list is compared: 13 entries give 169 comparisons,
// including each version against itself.
TEST(Semver, PrecedenceFollowsTheStandardsOrdering) {
  const std::vector<const char*> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1-0", "1.0.1", "1.1.0", "1.10.0", "2.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // On two size_t indices, <=> yields std::strong_ordering, so list position supplies the
      // expected result.
      auto expected = i <=> j;
      EXPECT_EQ(parsed(ascending[i]).precedence(parsed(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(Semver, PrecedenceRules) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  // In "1-a" vs "1", the part "1a" contains a letter, so it is alphanumeric and ranks above the
  // number 1. "a-b" beats "a" because the longer string wins when its start is equal.
  const Case cases[] = {
      // Build metadata is ignored.
      {"1.0.0+a", "1.0.0+b", std::strong_ordering::equal},
      {"1.0.0-rc.1+x", "1.0.0-rc.1", std::strong_ordering::equal},
      // Numeric identifiers compare as numbers, below alphanumeric ones.
      {"1.0.0-2", "1.0.0-10", std::strong_ordering::less},
      {"1.0.0-999", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-1a", "1.0.0-1", std::strong_ordering::greater},
      // Alphanumeric ones in ASCII order: capitals first.
      {"1.0.0-Z", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-a-b", "1.0.0-a", std::strong_ordering::greater},
      // A longer set wins when all before are equal.
      {"1.0.0-a.b.c", "1.0.0-a.b", std::strong_ordering::greater},
      {"2.0.0-alpha", "1.9.9", std::strong_ordering::greater},
      {"18446744073709551615.0.0", "18446744073709551614.99.99", std::strong_ordering::greater},
  };
  for (const Case& c : cases) {
    // parsed is called once per side, so a bad string records its own parse failure before the
    // comparison does.
    EXPECT_EQ(parsed(c.a).precedence(parsed(c.b)), c.order) << c.a << " vs " << c.b;
  }
  // Equality, unlike precedence, sees the build metadata.
  EXPECT_NE(parsed("1.0.0+a"), parsed("1.0.0+b"));
}

TEST(Semver, ToStringOfABuiltValue) {
  // A Version built by hand prints the same way, with the number 4 written plainly and the build
  // part "05" left as given.
  Version v{1, 2, 3, {std::string("rc"), std::uint64_t{4}}, {"b", "05"}};
  EXPECT_EQ(v.to_string(), "1.2.3-rc.4+b.05");
  // A default Version prints as 0.0.0 with no suffixes, since both of its lists are empty.
  EXPECT_EQ(Version{}.to_string(), "0.0.0");
}

}  // namespace
