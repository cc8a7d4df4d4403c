/*
 * Tests kerangka::LabelPattern, the glob used for window labels. compile turns a pattern into
 * tokens, or returns a Glob error that quotes the pattern. matches tests the whole label, never a
 * part of it. The parameterised cases cover literals, "?", "*", sets, "/" and "\" as one
 * separator, and "**" as a whole component. The remaining tests check token kinds, malformed
 * patterns, invalid UTF-8, and that many stars do not backtrack exponentially.
 */
#include <gtest/gtest.h>

#include <string>

#include "kerangka/glob.hpp"

namespace {

using kerangka::GlobToken;
using kerangka::LabelPattern;

// One pattern, one label, and whether the whole label should match.
struct Case {
  const char* pattern;
  const char* label;
  bool matches;
};

class GlobMatch : public ::testing::TestWithParam<Case> {};

TEST_P(GlobMatch, AsExpected) {
  const Case& c = GetParam();
  auto pattern = LabelPattern::compile(c.pattern);
  // Every case pattern must compile; a compile error fails the case before any matching.
  ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
  EXPECT_EQ(pattern->matches(c.label), c.matches) << "pattern `" << c.pattern << "` label `" << c.label << "`";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        // Literal labels: whole label, exact case.
        Case{"utama", "utama", true}, Case{"utama", "Utama", false}, Case{"utama", "UTAMA", false},
        Case{"utama", "utam", false}, Case{"utama", "utamaa", false}, Case{"utama", "xutama", false},
        Case{"utama", "utamb", false}, Case{"utama", "", false}, Case{"utama", "utama ", false},
        Case{"", "", true}, Case{"", "a", false},
        // "?" takes exactly one character, a whole UTF-8 character.
        Case{"ut?ma", "utama", true}, Case{"ut?ma", "utma", false}, Case{"ut?ma", "utaama", false},
        Case{"?", "\xC3\xA9", true}, Case{"??", "\xC3\xA9", false},
        // "*" takes any run, the empty one and separators included.
        Case{"*", "", true}, Case{"*", "anything/at\\all", true}, Case{"ut*", "utama", true},
        Case{"*ma", "utama", true}, Case{"u*a", "utama", true}, Case{"u*a", "utamb", false},
        Case{"*a*a*", "utama", true}, Case{"*a*a*a*", "utama", false}, Case{"a*b*c", "aXbYbZc", true},
        Case{"a*b*c", "aXbYbZ", false},
        // Separators: "/" and "\" are the same character.
        Case{"a/b", "a\\b", true}, Case{"a\\b", "a/b", true}, Case{"a/b", "a|b", false},
        // Sets and negated sets, with ranges.
        Case{"[abc]", "b", true}, Case{"[abc]", "d", false}, Case{"[a-z]x", "qx", true},
        Case{"[a-z]x", "Qx", false}, Case{"[!a-z]", "Q", true}, Case{"[!a-z]", "q", false},
        Case{"[]]", "]", true}, Case{"[!]]", "a", true}, Case{"[!]]", "]", false},
        Case{"[a-]", "-", true}, Case{"[-a]", "-", true}, Case{"[/]", "\\", true}, Case{"[!/]", "\\", false},
        Case{"w[0-9][0-9]", "w42", true}, Case{"w[0-9][0-9]", "w4x", false},
        // "**" as a whole component.
        Case{"**", "", true}, Case{"**", "a/b/c", true}, Case{"**/x", "x", true}, Case{"**/x", "a/b/x", true},
        Case{"**/x", "ax", false}, Case{"a/**", "a/", true}, Case{"a/**", "a/b/c", true},
        Case{"a/**", "a", false}, Case{"a/**/b", "a/b", true}, Case{"a/**/b", "a/x/y/b", true},
        Case{"a/**/b", "ab", false}, Case{"a/**/b", "a/xb", false}, Case{"a\\**\\b", "a/x/b", true},
        Case{"**/**", "a/b", true}, Case{"a/**/**/b", "a/b", true}, Case{"**/a?c", "x/abc", true}));

TEST(Glob, LiteralLabelCompilesToLiteralCharacters) {
  auto pattern = LabelPattern::compile("utama");
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern->source(), "utama");
  // One Literal token per character, each holding the decoded char32_t.
  ASSERT_EQ(pattern->tokens().size(), 5u);
  std::u32string chars;
  for (const GlobToken& t : pattern->tokens()) {
    EXPECT_EQ(t.kind, GlobToken::Kind::Literal);
    chars.push_back(t.ch);
  }
  EXPECT_EQ(chars, U"utama");
}

TEST(Glob, TokenKinds) {
  auto pattern = LabelPattern::compile("?*[a-c][!x]");
  ASSERT_TRUE(pattern.ok());
  const auto& t = pattern->tokens();
  // Four tokens: a bracket set is a single token, however many bytes it spans.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].kind, GlobToken::Kind::AnyChar);
  EXPECT_EQ(t[1].kind, GlobToken::Kind::AnyRun);
  EXPECT_EQ(t[2].kind, GlobToken::Kind::Class);
  // The range a-c is kept as one pair of code points, not expanded into three.
  EXPECT_EQ(t[2].ranges, (std::vector<std::pair<char32_t, char32_t>>{{U'a', U'c'}}));
  EXPECT_EQ(t[3].kind, GlobToken::Kind::NegatedClass);
}

class GlobMalformed : public ::testing::TestWithParam<const char*> {};

TEST_P(GlobMalformed, IsAnErrorNotALiteral) {
  auto pattern = LabelPattern::compile(GetParam());
  ASSERT_FALSE(pattern.ok()) << GetParam();
  EXPECT_EQ(pattern.error().kind, kerangka::ErrorKind::Glob);
  // The error message must quote the pattern that failed.
  EXPECT_NE(pattern.error().message.find(GetParam()), std::string::npos);
}

// Unclosed sets, empty sets, a reversed range, and "**" not standing alone as a component must all
// be errors, never literal text.
INSTANTIATE_TEST_SUITE_P(Cases, GlobMalformed,
                         ::testing::Values("[", "[abc", "a[b", "[!", "[]", "[!]", "[z-a]", "a**", "**a",
                                           "a/**b", "a**/b", "***", "a/***/b", "x[a-"));

TEST(Glob, InvalidUtf8ByteOnlyMatchesItself) {
  auto pattern = LabelPattern::compile("a\xFF");
  ASSERT_TRUE(pattern.ok());
  // An invalid byte compiles to a token that matches that same byte only. It does not match
  // another invalid byte or the replacement character.
  EXPECT_TRUE(pattern->matches("a\xFF"));
  EXPECT_FALSE(pattern->matches("a\xFE"));
  EXPECT_FALSE(pattern->matches("a\xEF\xBF\xBD"));
}

TEST(Glob, ManyStarsStayFast) {
  // Backtracking blow-up would make this take ages.
  auto pattern = LabelPattern::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.ok());
  // Eleven stars against 5000 characters with no "b" anywhere; an exponential backtracker would
  // not finish in reasonable time.
  EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
  auto path = LabelPattern::compile("**/a*a*a*a*a*a*a*a*b/**");
  ASSERT_TRUE(path.ok());
  std::string label;
  for (int i = 0; i < 300; ++i) label += "aaaa/";
  // 300 components of "aaaa", 1500 bytes in all, with no "b" to satisfy the middle part.
  EXPECT_FALSE(path->matches(label));
}

}  // namespace
