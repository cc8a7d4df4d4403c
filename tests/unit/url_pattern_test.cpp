/*
 * Checks UrlPattern::compile and matches against tables of pattern and address pairs, and checks
 * that malformed patterns are refused. Each PatternMatch row compiles its pattern, requires that
 * to succeed, then compares matches() on the address with the expected boolean. PatternSyntax rows
 * must fail with ErrorKind::UrlPattern and a message that starts with a fixed prefix. The
 * remaining tests read each compiled component back through component_text. They show which absent
 * parts become wildcards, how a default port written out is dropped, how user info is matched, and
 * that a pattern with many wildcards still finishes on a long input.
 */
#include <gtest/gtest.h>

#include <string>

#include "kerangka/url_pattern.hpp"

namespace {

using kerangka::UrlPattern;

// One row of the match table: the pattern text, the address tested against it, and whether a match
// is expected.
struct Case {
  const char* pattern;
  const char* url;
  bool matches;
};

class PatternMatch : public ::testing::TestWithParam<Case> {};

// The ASSERT ends the case before the compiled pattern is dereferenced, so a pattern that fails to
// compile reports its error message instead of crashing.
TEST_P(PatternMatch, AsExpected) {
  const Case& c = GetParam();
  auto pattern = UrlPattern::compile(c.pattern);
  ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
  EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " vs " << c.url;
}

// The service pattern gives scheme, exact host and a trailing path wildcard; every component it
// leaves out reads back as "*", except the port, which stays empty and so means the https default.
constexpr const char* kPrimary = "https://online.veltaro.id/*";

// These rows show that matching works on normalised addresses: upper case, an explicit :443, dot
// segments and user info still match. The host must be equal as a whole, so a longer host ending
// in it, a host placed in the path, or the text before an "@" are all refused, and so are the
// wrong scheme and any other port.
INSTANTIATE_TEST_SUITE_P(
    ServicePattern, PatternMatch,
    ::testing::Values(
        // Any path, query and fragment on the exact host, https, default port.
        Case{kPrimary, "https://online.veltaro.id/", true}, Case{kPrimary, "https://online.veltaro.id", true},
        Case{kPrimary, "https://online.veltaro.id/rapor/cetak.php?id=7&kelas=4#nilai", true},
        Case{kPrimary, "https://online.veltaro.id:443/x", true}, Case{kPrimary, "HTTPS://ONLINE.VELTARO.ID/X", true},
        Case{kPrimary, "https://online.veltaro.id/a/../b", true},
        Case{kPrimary, "https://user:pw@online.veltaro.id/", true},
        Case{kPrimary, "https://online.veltaro.id/?#", true},
        // Refused: other scheme, port, host, subdomain, look-alikes.
        Case{kPrimary, "http://online.veltaro.id/", false}, Case{kPrimary, "wss://online.veltaro.id/", false},
        Case{kPrimary, "https://online.veltaro.id:8443/", false},
        Case{kPrimary, "https://online.veltaro.id:80/", false},
        Case{kPrimary, "https://www.online.veltaro.id/", false},
        Case{kPrimary, "https://online.veltaro.id.evil.example/", false},
        Case{kPrimary, "https://evil.example/online.veltaro.id/", false},
        Case{kPrimary, "https://online.veltaro.id@evil.example/", false},
        Case{kPrimary, "https://cadangan.veltaro.id/", false}, Case{kPrimary, "https://veltaro.id/", false},
        Case{kPrimary, "https://online.veltaro.i/", false}, Case{kPrimary, "https://online-veltaro.id/", false},
        // Addresses that do not parse match nothing.
        Case{kPrimary, "", false}, Case{kPrimary, "online.veltaro.id/x", false},
        Case{kPrimary, "https://online.veltaro.id:99999/", false}, Case{kPrimary, "not a url", false}));

INSTANTIATE_TEST_SUITE_P(
    Defaults, PatternMatch,
    ::testing::Values(
        // A bare host: any path, query and fragment; default port only.
        Case{"https://h", "https://h/a/b?c#d", true}, Case{"https://h", "https://h:444/", false},
        Case{"https://h/", "https://h/deep/path", true},
        // An explicit path restricts the path only.
        Case{"https://h/app/*", "https://h/app/x?q#f", true}, Case{"https://h/app/*", "https://h/other", false},
        Case{"https://h/exact", "https://h/exact", true}, Case{"https://h/exact", "https://h/exact/", false},
        // Empty query and fragment mean any.
        Case{"https://h/p?#", "https://h/p?x=1#y", true},
        // A given query or fragment is matched.
        Case{"https://h/p?x=*", "https://h/p?x=1", true}, Case{"https://h/p?x=*", "https://h/p?y=1", false},
        Case{"https://h/p?x=*", "https://h/p", false}, Case{"https://h/p#top", "https://h/p#top", true},
        Case{"https://h/p#top", "https://h/p#bottom", false},
        // Ports: an explicit one, the default written out, a wildcard.
        Case{"https://h:8443/*", "https://h:8443/x", true}, Case{"https://h:8443/*", "https://h/x", false},
        Case{"https://h:443/*", "https://h/x", true}, Case{"https://h:*/*", "https://h:1234/x", true},
        Case{"https://h:*/*", "https://h/x", true},
        // Wildcards in scheme and host.
        Case{"*://h/*", "http://h/x", true}, Case{"*://h/*", "kerangka://h/x", true},
        Case{"https://*.veltaro.id/*", "https://online.veltaro.id/", true},
        Case{"https://*.veltaro.id/*", "https://veltaro.id/", false},
        Case{"https://*.veltaro.id/*", "https://a.b.veltaro.id/", true},
        // Case: the host and scheme of the pattern are canonical lower case.
        Case{"HTTPS://Online.Veltaro.ID/*", "https://online.veltaro.id/x", true},
        // Path literals are compared as escaped, case-sensitively.
        Case{"https://h/a b", "https://h/a%20b", true}, Case{"https://h/A", "https://h/a", false},
        // Escaped special characters are literals.
        Case{"https://h/a\\*b", "https://h/a*b", true}, Case{"https://h/a\\*b", "https://h/axxb", false},
        Case{"https://h/\\(x\\)", "https://h/(x)", true},
        // IPv6 hosts.
        Case{"http://[0:0::1]/*", "http://[::1]/x", true}, Case{"http://[::1]:8080/*", "http://[::1]:8080/", true},
        // Local scheme.
        Case{"kerangka://localhost/*", "kerangka://localhost/index.html", true},
        Case{"kerangka://localhost", "kerangka://localhost", true},
        // Several wildcards in one component.
        Case{"https://h/*/x/*", "https://h/a/x/b", true}, Case{"https://h/*/x/*", "https://h/a/y/b", false},
        Case{"https://h/*a*a*", "https://h/a", false}, Case{"https://h/*a*a*", "https://h/a/a", true}));

// Each parameter must be rejected; rfind with start position 0 succeeds only when the message
// begins with the prefix, not merely contains it.
class PatternSyntax : public ::testing::TestWithParam<const char*> {};

TEST_P(PatternSyntax, IsRefusedWithAClearError) {
  auto pattern = UrlPattern::compile(GetParam());
  ASSERT_FALSE(pattern.ok()) << GetParam();
  EXPECT_EQ(pattern.error().kind, kerangka::ErrorKind::UrlPattern);
  EXPECT_EQ(pattern.error().message.rfind("invalid URL pattern `", 0), 0u) << pattern.error().message;
}

// Refused inputs include named groups, regular-expression groups, the ? and + modifiers, braces,
// relative or scheme-less text, a trailing backslash, non-numeric or too large ports, escaped or
// blank hosts, broken IPv6 brackets, a wildcard inside brackets, a bad scheme character, and an
// address without "//".
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternSyntax,
    ::testing::Values("https://h/:id", "https://h/(\\d+)", "https://h/*?", "https://h/x+", "https://h/*+",
                      "https://{h}/", "https://h/{a}?", "/relative/*", "", "*", "h/*", "https://h/x\\",
                      "https://h:port/", "https://h:99999/", "https://h:8a/", "https://h%41/", "https://a b/",
                      "https://\xC3\xA9.example/", "https://[::1/", "https://[::zz]/", "https://[*]/",
                      "ht^tp://h/", "mailto:x"));

// Absent user info, search and hash read back as "*", while the absent port reads back as the
// empty string.
TEST(UrlPattern, ComponentsOfTheServicePattern) {
  auto p = UrlPattern::compile("https://online.veltaro.id/*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->component_text(UrlPattern::Protocol), "https");
  EXPECT_EQ(p->component_text(UrlPattern::Username), "*");
  EXPECT_EQ(p->component_text(UrlPattern::Password), "*");
  EXPECT_EQ(p->component_text(UrlPattern::Hostname), "online.veltaro.id");
  EXPECT_EQ(p->component_text(UrlPattern::Port), "");
  EXPECT_EQ(p->component_text(UrlPattern::Pathname), "/*");
  EXPECT_EQ(p->component_text(UrlPattern::Search), "*");
  EXPECT_EQ(p->component_text(UrlPattern::Hash), "*");
}

// All four spellings, with or without "/" and with an empty "?#", compile to the same components,
// so a bare "/" path and empty query and fragment count as absent.
TEST(UrlPattern, AbsentPartsBecomeWildcards) {
  for (const char* text : {"https://h", "https://h/", "https://h?#", "https://h/?#"}) {
    auto p = UrlPattern::compile(text);
    ASSERT_TRUE(p.ok()) << text;
    EXPECT_EQ(p->component_text(UrlPattern::Pathname), "*") << text;
    EXPECT_EQ(p->component_text(UrlPattern::Search), "*") << text;
    EXPECT_EQ(p->component_text(UrlPattern::Hash), "*") << text;
    EXPECT_EQ(p->component_text(UrlPattern::Port), "") << text;
  }
}

// "0443" is read as the number 443, equal to the https default, so the port component is emptied
// instead of kept as written.
TEST(UrlPattern, DefaultPortWrittenOutIsDropped) {
  auto p = UrlPattern::compile("https://h:0443/x");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->component_text(UrlPattern::Port), "");
  EXPECT_EQ(p->component_text(UrlPattern::Pathname), "/x");
}

// Once a username is given it must be present and equal: a different user or no user info at all
// fails, while the "*" password accepts any.
TEST(UrlPattern, UserInfoInPattern) {
  auto p = UrlPattern::compile("https://alice:*@h/*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->component_text(UrlPattern::Username), "alice");
  EXPECT_EQ(p->component_text(UrlPattern::Password), "*");
  EXPECT_TRUE(p->matches(std::string_view("https://alice:pw@h/")));
  EXPECT_FALSE(p->matches(std::string_view("https://bob:pw@h/")));
  EXPECT_FALSE(p->matches(std::string_view("https://h/")));
}

// The path pattern has eight wildcards between "a"s and needs a final "b", so the 20000-letter run
// of "a" never matches; there is no timer in the test, so a matcher that grows badly with the
// wildcard count shows only as a long run.
TEST(UrlPattern, LongInputsStayFast) {
  auto p = UrlPattern::compile("https://h/*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->matches(std::string_view("https://h/" + std::string(20000, 'a'))));
}

}  // namespace
