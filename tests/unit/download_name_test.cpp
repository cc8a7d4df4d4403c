// Download names: never an existing file.
#include <gtest/gtest.h>

#include <set>

#include "download_name.hpp"

namespace {

using kerangka::detail::plain_file_name;
using kerangka::detail::unique_file_path;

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

TEST(DownloadName, UniquePath) {
  std::set<std::string> taken;
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(unique_file_path("/d", "rapor.pdf", exists), "/d/rapor.pdf");
  taken.insert("/d/rapor.pdf");
  EXPECT_EQ(unique_file_path("/d/", "rapor.pdf", exists), "/d/rapor (1).pdf");
  taken.insert("/d/rapor (1).pdf");
  taken.insert("/d/rapor (2).pdf");
  EXPECT_EQ(unique_file_path("/d", "rapor.pdf", exists), "/d/rapor (3).pdf");
  taken.insert("/d/.bashrc");
  EXPECT_EQ(unique_file_path("/d", ".bashrc", exists), "/d/.bashrc (1)");
  taken.insert("/d/arsip.tar.gz");
  EXPECT_EQ(unique_file_path("/d", "arsip.tar.gz", exists), "/d/arsip.tar (1).gz");
  taken.insert("/d/README");
  EXPECT_EQ(unique_file_path("/d", "README", exists), "/d/README (1)");
}

}  // namespace
