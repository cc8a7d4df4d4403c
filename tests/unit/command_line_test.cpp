// Windows command lines as the Microsoft C runtime splits them, and the lines
// the shell builds to start a program.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using kerangka::detail::build_command_line;
using kerangka::detail::split_command_line;
using Args = std::vector<std::u16string>;

// name becomes the generated test name, so it must be a valid identifier; line is split and
// compared with expected.
struct SplitCase {
  const char* name;
  std::u16string line;
  Args expected;
};

// Named in test lists by its name, not its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, FollowsTheCRuntime) { EXPECT_EQ(split_command_line(GetParam().line), GetParam().expected); }

// Raw strings keep backslashes literally, while the expected values use escapes, so uR"(a\\\b)"
// and u"a\\\\\\b" both hold three backslashes. Before a quote, 2n backslashes give n backslashes
// and the quote toggles quoting; 2n+1 give n backslashes and a literal quote. The last argument
// turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitCommandLine,
    ::testing::Values(
        // The C runtime's documented examples, after a program name.
        SplitCase{"quoted_blanks", uR"(p "a b c" d e)", {u"p", u"a b c", u"d", u"e"}},
        SplitCase{"escaped_quote_and_lone_backslash", uR"(p "ab\"c" "\\" d)", {u"p", u"ab\"c", u"\\", u"d"}},
        SplitCase{"backslashes_without_quote_are_literal", uR"(p a\\\b d"e f"g h)",
                  {u"p", u"a\\\\\\b", u"de fg", u"h"}},
        SplitCase{"odd_backslashes_escape_the_quote", uR"(p a\\\"b c d)", {u"p", u"a\\\"b", u"c", u"d"}},
        SplitCase{"even_backslashes_then_delimiter", uR"(p a\\\\"b c" d e)", {u"p", u"a\\\\b c", u"d", u"e"}},
        SplitCase{"doubled_quote_inside_quotes_stays_quoted", uR"(p a"b"" c d)", {u"p", u"ab\" c d"}},
        // Double quotes.
        SplitCase{"empty_quotes_give_an_empty_argument", uR"(p "" "a""b" """")", {u"p", u"", u"a\"b", u"\""}},
        SplitCase{"doubled_quote_outside_quotes_is_nothing", uR"(p a""b)", {u"p", u"ab"}},
        SplitCase{"quoted_parts_join_their_neighbours", uR"(p "a b"c" d)", {u"p", u"a bc d"}},
        SplitCase{"unterminated_quote_ends_the_argument", uR"(p "abc)", {u"p", u"abc"}},
        SplitCase{"even_backslashes_before_closing_quote", uR"(p "a\\" b)", {u"p", u"a\\", u"b"}},
        SplitCase{"trailing_backslashes_are_literal", uR"(p a\\\\)", {u"p", u"a\\\\\\\\"}},
        // Delimiters: spaces and tabs only, in any number.
        SplitCase{"tabs_and_runs_of_blanks", u"p\ta \t b\t \t", {u"p", u"a", u"b"}},
        SplitCase{"other_whitespace_is_text", u"p a\nb\vc\rd", {u"p", u"a\nb\vc\rd"}},
        // The program name: quotes group and vanish, backslashes are literal.
        SplitCase{"quoted_program_with_blanks", uR"("C:\Program Files\x.exe" a)", {u"C:\\Program Files\\x.exe", u"a"}},
        SplitCase{"quotes_inside_the_program_name", uR"(pro"g na"me q)", {u"prog name", u"q"}},
        SplitCase{"backslash_quote_in_program_name", uR"(x\"y a\\\"b c)", {u"x\\y a\\\\\\b", u"c"}},
        SplitCase{"program_name_ending_in_backslash", uR"(C:\dir\ "a")", {u"C:\\dir\\", u"a"}},
        SplitCase{"unterminated_program_name", uR"("C:\a b)", {u"C:\\a b"}},
        SplitCase{"leading_blank_gives_empty_program_name", u" p a", {u"", u"p", u"a"}},
        SplitCase{"empty_line", u"", {u""}},
        SplitCase{"program_only", u"p", {u"p"}},
        // Code units pass through unchanged, unpaired surrogates included.
        SplitCase{"non_ascii_and_lone_surrogate", u"p \u00E9t\u00E9 \"\u2603 x\" a\xD800", {u"p", u"\u00E9t\u00E9", u"\u2603 x", u"a\xD800"}}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

// Arguments with no blank, tab or quote and not empty are copied unquoted, and their backslashes,
// trailing ones included, stay as they are.
TEST(BuildCommandLine, LeavesPlainArgumentsAsTheyAre) {
  EXPECT_EQ(build_command_line(u"rundll32", {u"url.dll,FileProtocolHandler", u"https://x.test/a?b=c&d=%20#f"}),
            u"rundll32 url.dll,FileProtocolHandler https://x.test/a?b=c&d=%20#f");
  EXPECT_EQ(build_command_line(u"p", {}), u"p");
  EXPECT_EQ(build_command_line(u"p", {u"a\\b\\", u"\u00E9"}), u"p a\\b\\ \u00E9");
}

TEST(BuildCommandLine, QuotesWhatWouldNotSurviveUnquoted) {
  EXPECT_EQ(build_command_line(u"C:\\Program Files\\p.exe",
                               {u"", u"a b", u"a\"b", u"a\\ b\\", u"\\\"", u"tab\there"}),
            uR"("C:\Program Files\p.exe" "" "a b" "a\"b" "a\ b\\" "\\\"" ")" u"tab\there\"");
}

// Splitting the built line must return the program name and every argument unchanged, including
// empty ones, lone quotes, trailing backslashes, tabs and newlines.
TEST(BuildCommandLine, TheCRuntimeGivesEveryArgumentBack) {
  const Args args = {u"", u" ", u"\"", u"\"\"", u"\\", u"\\\\", u"a\\", u"a\\\"", u"a b\\", u"\\\"\\\\\"",
                     u"\t", u"x\"y z", u"a\nb", u"\u00E9 \u2603", u"plain"};
  Args expected = {u"C:\\Program Files\\p.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(split_command_line(build_command_line(expected.front(), args)), expected);
}

}  // namespace
