// The second-instance notice: building kind 1543 and reading kinds 1543/1542.
#include "kerangka/notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kerangka/single_instance.hpp"

namespace {

using kerangka::Notice;
using kerangka::NOTICE_KIND;
using kerangka::OLDER_NOTICE_KIND;

// Copies the text's bytes, embedded NULs included, into a payload vector.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// `expected` is nullopt when the kind must be rejected rather than parsed.
struct ParseCase {
  const char* name;
  std::uint64_t kind;
  std::string payload;
  std::optional<Notice> expected;
};

class ParseNotice : public ::testing::TestWithParam<ParseCase> {};

// Each case's name becomes the test name through the generator lambda at the end of the
// instantiation.
TEST_P(ParseNotice, GivesTheWorkingDirectoryAndArguments) {
  const ParseCase& c = GetParam();
  const std::vector<std::uint8_t> payload = bytes(c.payload);
  EXPECT_EQ(kerangka::parse_notice(c.kind, payload), c.expected);
}

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD moved into a plain std::string, since u8string holds char8_t and
// cannot be compared with std::string directly.
const std::u8string kReplacementU8 = u8"\uFFFD";
const std::string R(kReplacementU8.begin(), kReplacementU8.end());

// For the current kind the payload is split at every NUL: the first piece is the directory and
// each further piece an argument, so a trailing NUL adds an empty argument and "|" is ordinary
// text. The older kind is cut at its first NUL, then split on "|". Invalid UTF-8 becomes one
// U+FFFD per bad byte or truncated sequence. The kind is compared as a whole 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseNotice,
    ::testing::Values(
        ParseCase{"current_no_argument", NOTICE_KIND, "/home/guru", Notice{"/home/guru", {}}},
        ParseCase{"current_with_arguments", NOTICE_KIND, "/home/guru\0veltaro\0--x"s,
                  Notice{"/home/guru", {"veltaro", "--x"}}},
        ParseCase{"current_trailing_separator", NOTICE_KIND, "/d\0prog\0"s, Notice{"/d", {"prog", ""}}},
        ParseCase{"current_only_separator", NOTICE_KIND, "\0"s, Notice{"", {""}}},
        ParseCase{"current_empty_pieces", NOTICE_KIND, "\0\0a\0"s, Notice{"", {"", "a", ""}}},
        ParseCase{"current_empty", NOTICE_KIND, "", Notice{"", {}}},
        ParseCase{"current_pipe_is_text", NOTICE_KIND, "/a|b\0c|d"s, Notice{"/a|b", {"c|d"}}},
        ParseCase{"current_utf8_kept", NOTICE_KIND, "/home/gur\xC3\xBA\0\xE2\x82\xAC"s,
                  Notice{"/home/gur\xC3\xBA", {"\xE2\x82\xAC"}}},
        ParseCase{"older_pipes", OLDER_NOTICE_KIND, "C:\\data|veltaro.exe|lagi\0junk|more"s,
                  Notice{"C:\\data", {"veltaro.exe", "lagi"}}},
        ParseCase{"older_without_zero", OLDER_NOTICE_KIND, "/d|p", Notice{"/d", {"p"}}},
        ParseCase{"older_trailing_pipe", OLDER_NOTICE_KIND, "/d|p|", Notice{"/d", {"p", ""}}},
        ParseCase{"older_zero_first", OLDER_NOTICE_KIND, "\0/d|p"s, Notice{"", {}}},
        ParseCase{"older_empty", OLDER_NOTICE_KIND, "", Notice{"", {}}},
        ParseCase{"older_invalid_before_zero", OLDER_NOTICE_KIND, "\xFF|x\0\xFF"s, Notice{R, {"x"}}},
        ParseCase{"invalid_lone_byte", NOTICE_KIND, "a\xFF" "b", Notice{"a" + R + "b", {}}},
        ParseCase{"invalid_truncated_sequence_then_separator", NOTICE_KIND, "\xE2\x82\0x"s, Notice{R, {"x"}}},
        ParseCase{"invalid_overlong", NOTICE_KIND, "\xC0\xAF", Notice{R + R, {}}},
        ParseCase{"invalid_surrogate", NOTICE_KIND, "\xED\xA0\x80", Notice{R + R + R, {}}},
        ParseCase{"invalid_above_max", NOTICE_KIND, "\xF4\x90\x80\x80", Notice{R + R + R + R, {}}},
        ParseCase{"invalid_truncated_at_end", NOTICE_KIND, "ok\xF0\x9F\x98", Notice{"ok" + R, {}}},
        ParseCase{"invalid_lead_then_ascii", NOTICE_KIND, "\xE2(", Notice{R + "(", {}}},
        ParseCase{"four_byte_kept", NOTICE_KIND, "\xF0\x9F\x98\x80", Notice{"\xF0\x9F\x98\x80", {}}},
        ParseCase{"other_kind_zero", 0, "/d\0p"s, std::nullopt},
        ParseCase{"other_kind_near", 1544, "/d", std::nullopt},
        ParseCase{"other_kind_high_bits", (std::uint64_t{1} << 32) | NOTICE_KIND, "/d", std::nullopt},
        ParseCase{"other_kind_max", ~std::uint64_t{0}, "", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(ParseNoticeMissingPayload, CountsAsEmptyWhateverTheLength) {
  // A null payload is read as empty whatever length accompanies it, while an unknown kind is still
  // rejected.
  EXPECT_EQ(kerangka::parse_notice(NOTICE_KIND, nullptr, 0), (Notice{"", {}}));
  EXPECT_EQ(kerangka::parse_notice(NOTICE_KIND, nullptr, 12), (Notice{"", {}}));
  EXPECT_EQ(kerangka::parse_notice(OLDER_NOTICE_KIND, nullptr, 5), (Notice{"", {}}));
  EXPECT_EQ(kerangka::parse_notice(99, nullptr, 0), std::nullopt);
}

struct BuildCase {
  const char* name;
  std::string cwd;
  std::vector<std::string> args;
  std::string expected;
};

class BuildNotice : public ::testing::TestWithParam<BuildCase> {};

// The directory comes first, then one NUL before each argument and none at the end. An empty
// directory therefore starts the payload with a NUL, and an empty last argument ends it with one.
TEST_P(BuildNotice, PacksOneZeroBeforeEachArgumentAndNoTerminator) {
  const BuildCase& c = GetParam();
  EXPECT_EQ(kerangka::build_notice_payload(c.cwd, c.args), bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, BuildNotice,
    ::testing::Values(BuildCase{"directory_alone", "/home/guru", {}, "/home/guru"},
                      BuildCase{"program_name", "/home/guru", {"VeltaroOnline"}, "/home/guru\0VeltaroOnline"s},
                      BuildCase{"empty_directory", "", {"p", "a b"}, "\0p\0a b"s},
                      BuildCase{"empty_argument_last", "/d", {"p", ""}, "/d\0p\0"s},
                      BuildCase{"nothing", "", {}, ""},
                      BuildCase{"invalid_utf8_replaced", "/d\xFF", {"\xC3"}, "/d" + R + "\0"s + R}),
    [](const ::testing::TestParamInfo<BuildCase>& p) { return std::string(p.param.name); });

// Building then parsing the current kind gives back the exact directory and arguments, including
// "|" in the directory and empty arguments at any position.
TEST(NoticeRoundTrip, ParsingABuiltPayloadGivesTheSameTexts) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {}, {""}, {"", ""}, {"prog"}, {"prog", "--flag", "x y", "\xE2\x82\xAC", ""}};
  for (const std::string cwd : {"", "/", "/home/gur\xC3\xBA/dok|umen"}) {
    for (const auto& args : arg_lists) {
      const auto payload = kerangka::build_notice_payload(cwd, args);
      EXPECT_EQ(kerangka::parse_notice(NOTICE_KIND, payload), (Notice{cwd, args})) << cwd;
    }
  }
}

}  // namespace
