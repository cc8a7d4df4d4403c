// Download names: plain, numbered in turn, and never longer than a file
// system takes.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "download_name.hpp"

namespace {

using kerangka::detail::kMaxFileNameBytes;
using kerangka::detail::numbered_file_name;
using kerangka::detail::plain_file_name;

TEST(DownloadName, PlainFileName) {
  EXPECT_EQ(plain_file_name("rapor.pdf"), "rapor.pdf");
  EXPECT_EQ(plain_file_name("../../etc/passwd"), "passwd");
  EXPECT_EQ(plain_file_name("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(plain_file_name(""), "download");
  EXPECT_EQ(plain_file_name(".."), "download");
  EXPECT_EQ(plain_file_name("dir/"), "download");
  EXPECT_EQ(plain_file_name("a\nb\x7f.txt"), "ab.txt");
  EXPECT_EQ(plain_file_name("rapor siswa (final).pdf"), "rapor siswa (final).pdf");
}

TEST(DownloadName, NumberedNames) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
  // The number goes before the last dot, so only the last extension follows it. A dot at position
  // zero does not start an extension, and n = 0 leaves the name unchanged.
  const Case cases[] = {
      {"rapor.pdf", 0, "rapor.pdf"},
      {"rapor.pdf", 1, "rapor (1).pdf"},
      {"rapor.pdf", 3, "rapor (3).pdf"},
      {".bashrc", 1, ".bashrc (1)"},  // a leading dot starts no extension
      {"arsip.tar.gz", 1, "arsip.tar (1).gz"},
      {"README", 1, "README (1)"},
      {"rapor.", 2, "rapor (2)."},
      {"rapor.pdf", 10000, "rapor (10000).pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += unit;
  return s;
}

TEST(DownloadName, LongNamesLoseWholeCharactersOfTheStemAndKeepTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string expected;
  };
  const std::string e_acute = "\xC3\xA9";          // 2 bytes
  const std::string rupiah = "\xE2\x82\xB9";       // 3 bytes
  const std::string book = "\xF0\x9F\x93\x96";     // 4 bytes
  // The cases assume a 255-byte limit. Here 251 a plus .pdf fits exactly; with try 12 the suffix "
  // (12)" takes 5 bytes, leaving 255-4-5 = 246. Room of 251 takes 125 two-byte characters (250) or
  // 62 four-byte ones (248), and 247 takes 82 three-byte ones. When the extension fills the name,
  // the whole name is cut, so "a." plus 251 x at try 1 keeps 251 bytes and appends " (1)".
  const Case cases[] = {
      // Exactly at the limit: unchanged; one byte more: one character less.
      {repeat("a", 251) + ".pdf", 0, repeat("a", 251) + ".pdf"},
      {repeat("a", 252) + ".pdf", 0, repeat("a", 251) + ".pdf"},
      {repeat("a", 300) + ".pdf", 12, repeat("a", 246) + " (12).pdf"},
      // Multi-byte characters are never split.
      {repeat(e_acute, 150) + ".pdf", 0, repeat(e_acute, 125) + ".pdf"},
      {repeat(rupiah, 100) + ".pdf", 1, repeat(rupiah, 82) + " (1).pdf"},
      {repeat(book, 80) + ".pdf", 0, repeat(book, 62) + ".pdf"},
      {"x" + repeat(book, 80) + ".pdf", 0, "x" + repeat(book, 62) + ".pdf"},
      // No extension: the name itself is cut.
      {repeat("b", 300), 0, repeat("b", 255)},
      {repeat("b", 300), 1, repeat("b", 251) + " (1)"},
      {"." + repeat("c", 300), 0, "." + repeat("c", 254)},
      // An extension that leaves no room for a stem is cut with the rest.
      {"a." + repeat("x", 300), 0, "a." + repeat("x", 253)},
      {"a." + repeat("x", 251), 1, "a." + repeat("x", 249) + " (1)"},
      // Bytes that are not UTF-8 count one each.
      {repeat("\xFF", 300) + ".pdf", 0, repeat("\xFF", 251) + ".pdf"},
  };
  for (const auto& c : cases) {
    const std::string got = numbered_file_name(c.name, c.n);
    EXPECT_EQ(got, c.expected) << c.name.size() << " bytes, try " << c.n;
    EXPECT_LE(got.size(), kMaxFileNameBytes);
  }
}

TEST(DownloadName, EveryTryFitsAndStaysWholeUtf8) {
  const std::string names[] = {repeat("\xC3\xA9", 200) + ".pdf", repeat("\xF0\x9F\x93\x96", 100) + ".tar.gz",
                               repeat("z", 1000), "rapor.pdf"};
  for (const auto& name : names) {
    // Tries run up to four billion. Every result must fit the limit, remain valid UTF-8, so that
    // no character is split, and keep the name's first byte.
    for (unsigned n : {0u, 1u, 9u, 10u, 99u, 100u, 9999u, 4'000'000'000u}) {
      const std::string got = numbered_file_name(name, n);
      EXPECT_LE(got.size(), kMaxFileNameBytes) << n;
      EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr)) << n;
      EXPECT_EQ(got.substr(0, 1), name.substr(0, 1));
    }
  }
}

}  // namespace
