// The acceptance rule of buka_tautan, as a table.
#include <gtest/gtest.h>

#include <string>

#include "commands.hpp"

namespace {

// One row of the table: a label for failure output, the link, and whether it must be accepted.
struct Case {
  const char* what;
  std::string link;
  bool accepted;
};

// UTF-8 of one code point.
std::string u8(char32_t c) {
  std::string out;
  // The number of bytes follows the code point's range. For example, U+00E9 is below 0x800, so it
  // gives two bytes: 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// A link of exactly `bytes` UTF-8 bytes, filled with a character of
// `unit` bytes (so the count of characters is much smaller).
std::string link_of(std::size_t bytes, const std::string& unit) {
  // Whole characters are appended while they fit, then 'x' fills the rest. For 4001 bytes of
  // 2-byte letters: 12 + 2·1994 = 4000, then one 'x'. For 4000 bytes of 4-byte letters: 12 + 4·997
  // = 3998, then "xx". The limit is therefore met in bytes, not characters.
  std::string link = "https://a.b/";
  while (link.size() + unit.size() <= bytes) link += unit;
  while (link.size() < bytes) link += "x";
  return link;
}

TEST(IsOpenableLink, Table) {
  const std::string base = "https://lain.example.test/x";
  std::vector<Case> cases = {
      {"http alone", "http://", true},
      {"https alone", "https://", true},
      {"plain https", base, true},
      {"plain http", "http://lain.example.test/", true},
      {"upper-case scheme", "HTTPS://lain.example.test/", false},
      {"mixed-case scheme", "Https://lain.example.test/", false},
      {"upper-case http", "HTTP://lain.example.test/", false},
      {"other scheme", "ftp://lain.example.test/", false},
      {"mail", "mailto:a@b.c", false},
      {"javascript", "javascript:alert(1)", false},
      {"leading blank", " https://lain.example.test/", false},
      {"empty", "", false},
      {"scheme without slashes", "https:lain.example.test", false},
      {"4000 bytes ASCII", link_of(4000, "a"), true},
      {"4001 bytes ASCII", link_of(4001, "a"), false},
      {"4000 bytes with 2-byte letters", link_of(4000, u8(0xE9)), true},
      {"4001 bytes with 2-byte letters", link_of(4001, u8(0xE9)), false},
      {"4000 bytes with 3-byte letters", link_of(4000, u8(0x0915)), true},
      {"4001 bytes with 3-byte letters", link_of(4001, u8(0x0915)), false},
      {"4000 bytes with 4-byte letters", link_of(4000, u8(0x1F600)), true},
      {"4001 bytes with 4-byte letters", link_of(4001, u8(0x1F600)), false},
      {"zero-width space passes", base + u8(0x200B), true},
      {"byte-order mark passes", base + u8(0xFEFF), true},
      {"Mongolian vowel separator passes", base + u8(0x180E), true},
      {"angle brackets pass", base + "<b>", true},
      {"vertical bar passes", base + "|", true},
      {"caret passes", base + "^", true},
      {"percent passes", base + "%20%22", true},
      {"backslash passes", base + "\\a", true},
      {"single quote passes", base + "'", true},
      {"non-Latin letters pass", "https://" + u8(0x0645) + u8(0x062B) + u8(0x0627) + ".test/" + u8(0x4E2D), true},
      {"emoji passes", base + u8(0x1F600), true},
      {"double quote", base + "\"", false},
  };
  // Every refused character class, at the end of an otherwise good link.
  for (char32_t c : {0x00u, 0x01u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x1Fu, 0x20u, 0x7Fu, 0x80u, 0x85u, 0x9Fu,
                     0xA0u, 0x1680u, 0x2000u, 0x2007u, 0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    // Each refused code point is tried twice: at the end of the path and right after the scheme.
    // This shows it is refused anywhere in the link.
    char what[48];
    std::snprintf(what, sizeof what, "refused U+%04X", static_cast<unsigned>(c));
    cases.push_back({what, base + u8(c), false});
    cases.push_back({what, "https://" + u8(c) + "a.b/", false});
  }
  // Neighbours of the refused ranges pass.
  for (char32_t c : {0x21u, 0x23u, 0x7Eu, 0xA1u, 0x167Fu, 0x1681u, 0x1FFFu, 0x200Bu, 0x2027u, 0x202Au, 0x2030u,
                     0x205Eu, 0x2060u, 0x2FFFu, 0x3001u}) {
    // These code points sit next to the refused ones or the ranges between them, so the ranges are
    // shown to end exactly where the list says.
    char what[48];
    std::snprintf(what, sizeof what, "allowed U+%04X", static_cast<unsigned>(c));
    cases.push_back({what, base + u8(c), true});
  }
  for (const auto& c : cases) {
    // The byte size in the message tells apart the length rows, which share a pattern.
    EXPECT_EQ(veltaro::is_openable_link(c.link), c.accepted) << c.what << " (" << c.link.size() << " bytes)";
  }
}

TEST(IsOpenableLink, MalformedUtf8IsRefused) {
  // A lone 0xFF byte is never valid in UTF-8, so the link is refused.
  EXPECT_FALSE(veltaro::is_openable_link("https://a.b/\xff"));
  // A two-byte lead with nothing after it is cut short.
  EXPECT_FALSE(veltaro::is_openable_link("https://a.b/\xc3"));
  // ED A0 80 would decode to U+D800, which UTF-8 does not allow.
  EXPECT_FALSE(veltaro::is_openable_link("https://a.b/\xed\xa0\x80"));  // a surrogate
}

}  // namespace
