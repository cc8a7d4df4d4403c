// UTF-16 to UTF-8 and back, repairing what is not well formed.
#include "utf16.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using kerangka::detail::utf16_to_utf8_lossy;
using kerangka::detail::utf8_to_utf16_lossy;

// Each ill-formed unit or sequence in the expectations below becomes exactly one copy of this
// three-byte UTF-8 sequence.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// One text in both encodings: the first suite converts `utf16` and expects `utf8`, the second
// converts `utf8` and expects `utf16`, and each suite has its own list of cases.
struct Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// Named in test lists by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Utf16ToUtf8 : public ::testing::TestWithParam<Case> {};

// In "two_highs_then_low" the first high surrogate is followed by another high, so it alone is
// replaced, and the second high still pairs with the low that follows it; rejecting a unit must
// not consume the unit after it.
TEST_P(Utf16ToUtf8, ReplacesEachUnpairedSurrogate) { EXPECT_EQ(utf16_to_utf8_lossy(GetParam().utf16), GetParam().utf8); }

// The last argument names each generated test after `Case::name`, so a failure reads as, for
// example, `Texts/Utf16ToUtf8.pair`.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16ToUtf8,
    ::testing::Values(Case{"empty", u"", ""}, Case{"ascii", u"C:\\a b", "C:\\a b"},
                      Case{"two_bytes", u"\u00E9", "\xC3\xA9"}, Case{"three_bytes", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
                      Case{"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      Case{"highest_pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      Case{"high_at_end", u"a\xD800", "a" + R},
                      Case{"high_before_non_low", u"\xD800" u"A", R + "A"},
                      Case{"lone_low", u"a\xDC00" u"b", "a" + R + "b"},
                      Case{"low_then_high", u"\xDC00\xD800", R + R},
                      Case{"two_highs_then_low", u"\xD800\xD83D\xDE00", R + "\xF0\x9F\x98\x80"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

class Utf8ToUtf16 : public ::testing::TestWithParam<Case> {};

// The expected counts differ by case. A cut-off two-byte start of a three-byte sequence gives one
// replacement, while an encoded surrogate gives three and an overlong form gives two, one for each
// of their bytes.
TEST_P(Utf8ToUtf16, ReplacesEachInvalidSequence) { EXPECT_EQ(utf8_to_utf16_lossy(GetParam().utf8), GetParam().utf16); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToUtf16,
    ::testing::Values(Case{"empty", u"", ""}, Case{"ascii", u"https://x.test/?a=b", "https://x.test/?a=b"},
                      Case{"two_and_three_bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
                      Case{"four_bytes_give_a_pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      Case{"stray_byte", u"a\uFFFD" u"b", "a\xFF" "b"},
                      Case{"truncated_sequence_is_one_replacement", u"\uFFFD" u"x", "\xE2\x82x"},
                      Case{"encoded_surrogate", u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},
                      Case{"overlong", u"\uFFFD\uFFFD", "\xC0\xAF"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
