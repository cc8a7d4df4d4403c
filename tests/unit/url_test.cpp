/*
 * Checks parse_url: for accepted addresses, the normalised href and each component; for malformed
 * ones, an empty result. UrlParse rows hold the input and the expected href, scheme, host, port,
 * path, query and fragment, with std::nullopt for any component the result must lack. UrlReject
 * lists inputs that must give nothing. Smaller tests cover origin and host_with_port, escaping of
 * user info, the default_port table, and that parsing an href again reproduces it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kerangka/url.hpp"

namespace {

using kerangka::parse_url;

// One expected parse; an unset optional means the accessor must report no value, which differs
// from a present empty string such as the empty query of "?#".
struct Parsed {
  const char* input;
  // The whole normalised address, as href() must return it.
  const char* href;
  const char* scheme;
  std::optional<std::string> host;
  // Absent both when no port is written and when the written port equals the scheme default.
  std::optional<int> port;
  // Dot segments, including the escaped "%2e%2E", are resolved, and backslashes act as slashes in
  // special schemes. Characters such as space or a quote get percent-escapes, while existing
  // escapes, even the invalid "%zz", are kept. For opaque addresses such as about:blank this is
  // the text after the colon.
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class UrlParse : public ::testing::TestWithParam<Parsed> {};

// Each optional's presence is compared first and its value only when both sides have one, so a
// missing component gives one clear failure instead of dereferencing an empty optional.
TEST_P(UrlParse, Components) {
  const Parsed& c = GetParam();
  auto url = parse_url(c.input);
  // ASSERT ends the case here, so the accessors below never run on a failed parse.
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->host().has_value(), c.host.has_value());
  if (c.host && url->host()) {
    EXPECT_EQ(*url->host(), *c.host);
  }
  EXPECT_EQ(url->port().has_value(), c.port.has_value());
  if (c.port && url->port()) {
    EXPECT_EQ(*url->port(), *c.port);
  }
  EXPECT_EQ(url->path(), c.path);
  EXPECT_EQ(url->query().has_value(), c.query.has_value());
  if (c.query && url->query()) {
    EXPECT_EQ(*url->query(), *c.query);
  }
  EXPECT_EQ(url->fragment().has_value(), c.fragment.has_value());
  if (c.fragment && url->fragment()) {
    EXPECT_EQ(*url->fragment(), *c.fragment);
  }
}

// Shorthand in the table for a component that must be absent.
const auto none = std::nullopt;

// Port rules traced: "0080" reads as 80, the http default, so it becomes none. 80 on https is
// kept, because the https default is 443. An empty port after ":" also gives none. Query and
// fragment: "?#" gives a present, empty query and fragment, while in "#x?y" everything after "#"
// is fragment, so the "?" there starts no query. Leading and trailing blanks are trimmed, and tabs
// and newlines inside are removed before parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        Parsed{"https://online.veltaro.id/", "https://online.veltaro.id/", "https", "online.veltaro.id", none, "/",
               none, none},
        Parsed{"https://online.veltaro.id", "https://online.veltaro.id/", "https", "online.veltaro.id", none, "/",
               none, none},
        // Scheme and host lower-cased, default port dropped, other ports kept.
        Parsed{"HTTPS://Online.VELTARO.id:443/Rapor", "https://online.veltaro.id/Rapor", "https",
               "online.veltaro.id", none, "/Rapor", none, none},
        Parsed{"http://a.b:80/", "http://a.b/", "http", "a.b", none, "/", none, none},
        Parsed{"http://a.b:0080/", "http://a.b/", "http", "a.b", none, "/", none, none},
        Parsed{"https://a.b:8443/x", "https://a.b:8443/x", "https", "a.b", 8443, "/x", none, none},
        Parsed{"https://a.b:80/", "https://a.b:80/", "https", "a.b", 80, "/", none, none},
        Parsed{"ws://a.b:80/s", "ws://a.b/s", "ws", "a.b", none, "/s", none, none},
        Parsed{"wss://a.b:443", "wss://a.b/", "wss", "a.b", none, "/", none, none},
        Parsed{"http://a.b:/", "http://a.b/", "http", "a.b", none, "/", none, none},
        // Query and fragment, kept apart, empty ones kept as empty.
        Parsed{"https://h/p?q=1&r=2#frag", "https://h/p?q=1&r=2#frag", "https", "h", none, "/p", "q=1&r=2", "frag"},
        Parsed{"https://h/?#", "https://h/?#", "https", "h", none, "/", "", ""},
        Parsed{"https://h#x?y", "https://h/#x?y", "https", "h", none, "/", none, "x?y"},
        // Percent-escapes stay; characters that need one get one.
        Parsed{"https://h/a%2Fb%zz", "https://h/a%2Fb%zz", "https", "h", none, "/a%2Fb%zz", none, none},
        Parsed{"https://h/a b\"c", "https://h/a%20b%22c", "https", "h", none, "/a%20b%22c", none, none},
        Parsed{"https://h/?a b'", "https://h/?a%20b%27", "https", "h", none, "/", "a%20b%27", none},
        Parsed{"https://h/#a b`", "https://h/#a%20b%60", "https", "h", none, "/", none, "a%20b%60"},
        Parsed{"https://h/\xC3\xA9", "https://h/%C3%A9", "https", "h", none, "/%C3%A9", none, none},
        // Dot segments and backslashes in special addresses.
        Parsed{"https://h/a/./b/../c", "https://h/a/c", "https", "h", none, "/a/c", none, none},
        Parsed{"https://h/a/%2e%2E/c", "https://h/c", "https", "h", none, "/c", none, none},
        Parsed{"https://h/..", "https://h/", "https", "h", none, "/", none, none},
        Parsed{"https:\\\\h\\a\\b", "https://h/a/b", "https", "h", none, "/a/b", none, none},
        Parsed{"https:h/x", "https://h/x", "https", "h", none, "/x", none, none},
        Parsed{"https:////h/x", "https://h/x", "https", "h", none, "/x", none, none},
        // Tabs and newlines vanish; outer blanks are trimmed.
        Parsed{"  https://on\tline.veltaro.id/a\nb  ", "https://online.veltaro.id/ab", "https", "online.veltaro.id",
               none, "/ab", none, none},
        // Percent-encoded hosts are decoded.
        Parsed{"https://%6Fnline.veltaro.id/", "https://online.veltaro.id/", "https", "online.veltaro.id", none,
               "/", none, none},
        // User info.
        Parsed{"https://user:pa ss@h/", "https://user:pa%20ss@h/", "https", "h", none, "/", none, none},
        Parsed{"https://online.veltaro.id@evil.example/", "https://online.veltaro.id@evil.example/", "https",
               "evil.example", none, "/", none, none},
        Parsed{"https://@h/", "https://h/", "https", "h", none, "/", none, none},
        // IPv4 in its many spellings.
        Parsed{"http://127.0.0.1/", "http://127.0.0.1/", "http", "127.0.0.1", none, "/", none, none},
        Parsed{"http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", none, "/", none, none},
        Parsed{"http://2130706433/", "http://127.0.0.1/", "http", "127.0.0.1", none, "/", none, none},
        Parsed{"http://0177.0.0.01/", "http://127.0.0.1/", "http", "127.0.0.1", none, "/", none, none},
        // IPv6 normalised, in brackets.
        Parsed{"http://[::1]:8080/", "http://[::1]:8080/", "http", "[::1]", 8080, "/", none, none},
        Parsed{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "http", "[::1]", none, "/", none, none},
        Parsed{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "http", "[2001:db8::1:0:0:1]",
               none, "/", none, none},
        Parsed{"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "http", "[::ffff:102:304]", none, "/",
               none, none},
        // Other schemes: host as written, opaque paths.
        Parsed{"kerangka://localhost", "kerangka://localhost", "kerangka", "localhost", none, "", none, none},
        Parsed{"kerangka://localhost/index.html?x#y", "kerangka://localhost/index.html?x#y", "kerangka",
               "localhost", none, "/index.html", "x", "y"},
        Parsed{"KERANGKA://LocalHost/", "kerangka://LocalHost/", "kerangka", "LocalHost", none, "/", none, none},
        Parsed{"mailto:someone@example.com", "mailto:someone@example.com", "mailto", none, none,
               "someone@example.com", none, none},
        Parsed{"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>", "data", none, none, "text/html,<p>hi</p>",
               none, none},
        Parsed{"about:blank", "about:blank", "about", none, none, "blank", none, none},
        Parsed{"file:///C:/x.txt", "file:///C:/x.txt", "file", "", none, "/C:/x.txt", none, none},
        Parsed{"file://localhost/etc", "file:///etc", "file", "", none, "/etc", none, none}));

// Each parameter must make parse_url return an empty result.
class UrlReject : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlReject, GivesNothing) { EXPECT_FALSE(parse_url(GetParam()).has_value()) << GetParam(); }

// Rejected: no scheme, a scheme that starts with a digit or holds a space, an empty host, ports
// above 65535 or with letters or a sign, forbidden or escaped host characters, broken IPv6, IPv4
// with five parts, a part above 255, a value above 32 bits, "09" where the leading zero asks for
// octal, and user info or a port with no host.
INSTANTIATE_TEST_SUITE_P(Cases, UrlReject,
                         ::testing::Values("", "   ", "online.veltaro.id", "/relative/path", "1http://x/", "ht tp://x/",
                                           "https://", "https:///", "https://h:65536/", "https://h:12a/",
                                           "https://h:-1/", "https://a b/", "https://a<b/", "https://a%20b/",
                                           "https://a%/", "https://[::1/", "https://[::1]x/", "https://[1:2:3]/",
                                           "https://[::1::2]/", "http://1.2.3.4.5/", "http://256.0.0.1/",
                                           "http://0x100000000/", "http://1.2.3.09/", "https://user@/",
                                           "https://:443/", "https://\xC3\xA9.example/", "kerangka://a b/",
                                           "://x"));

// origin is scheme, host and a non-default port, and host_with_port likewise leaves out a default
// port; here :443 on https disappears from both.
TEST(Url, OriginAndHostWithPort) {
  auto a = parse_url("https://online.veltaro.id:443/a?b#c");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->origin(), "https://online.veltaro.id");
  EXPECT_EQ(a->host_with_port(), "online.veltaro.id");

  auto b = parse_url("https://online.veltaro.id:8443/");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->origin(), "https://online.veltaro.id:8443");
  EXPECT_EQ(b->host_with_port(), "online.veltaro.id:8443");

  // A non-special scheme that has a host still gets scheme plus host as its origin.
  auto c = parse_url("kerangka://localhost/index.html");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->origin(), "kerangka://localhost");

  // Without a host the origin is the opaque "null", host_with_port is empty, and the path is
  // opaque.
  auto d = parse_url("mailto:x@y");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->origin(), "null");
  EXPECT_EQ(d->host_with_port(), "");
  EXPECT_TRUE(d->has_opaque_path());

  // file addresses also have the "null" origin, even though their path is hierarchical.
  auto e = parse_url("file:///etc/hosts");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->origin(), "null");
}

// The first ":" splits username from password. The later ":" inside the password is escaped as
// %3A, and the %40 already in the username is kept, not decoded.
TEST(Url, UserInfoParts) {
  auto u = parse_url("https://us%40er:p:w@h/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->username(), "us%40er");
  EXPECT_EQ(u->password(), "p%3Aw");
  EXPECT_EQ(*u->host(), "h");
}

// default_port has a value only for the listed special schemes, ftp's being 21; file and the
// custom scheme have none.
TEST(Url, DefaultPorts) {
  EXPECT_EQ(kerangka::default_port("http"), 80);
  EXPECT_EQ(kerangka::default_port("https"), 443);
  EXPECT_EQ(kerangka::default_port("ws"), 80);
  EXPECT_EQ(kerangka::default_port("wss"), 443);
  EXPECT_EQ(kerangka::default_port("ftp"), 21);
  EXPECT_FALSE(kerangka::default_port("kerangka").has_value());
  EXPECT_FALSE(kerangka::default_port("file").has_value());
}

// href must be a fixed point of parsing. The inputs exercise case folding, default port removal,
// dot segments, added escapes, invalid escapes kept as they are, and IPv4 rewriting.
TEST(Url, NormalisedFormParsesToItself) {
  for (const char* input : {"HTTPS://Online.VELTARO.id:443/a/../b?c d#e f", "http://[0::1]:80/x/./y",
                            "kerangka://localhost/a b", "https://h/%zz?%", "http://0x7f.1"}) {
    auto first = parse_url(input);
    ASSERT_TRUE(first) << input;
    auto second = parse_url(first->href());
    ASSERT_TRUE(second) << first->href();
    EXPECT_EQ(second->href(), first->href());
  }
}

}  // namespace
