// A file input's accept list, read for the file chooser's filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_list.hpp"

namespace {

using kerangka::detail::accept_filter_name;
using kerangka::detail::AcceptList;
using kerangka::detail::extension_pattern;
using kerangka::detail::parse_accept_list;
using kerangka::detail::same_mime_types;

using List = std::vector<std::string>;

struct ParseCase {
  const char* accept;
  List mime_types;
  List extensions;
};

TEST(AcceptList, Parse) {
  const ParseCase cases[] = {
      {"", {}, {}},
      {".xlsx", {}, {".xlsx"}},
      {" .XLSX , .xls,application/vnd.ms-excel ", {"application/vnd.ms-excel"}, {".xlsx", ".xls"}},
      {"image/*,IMAGE/PNG,image/png", {"image/*", "image/png"}, {}},
      {"audio/*, video/*", {"audio/*", "video/*"}, {}},
      // Not MIME types or extensions: ignored.
      {"*/*, text/*, xlsx, ., text/html;charset=utf-8, /plain, text/", {}, {}},
      // Pattern characters and separators would change what a filter matches.
      {".x*, .[ab], .a/b, .a\\b, .a b, .ok", {}, {".ok"}},
      {",,, .pdf ,,", {}, {".pdf"}},
      {".tar.gz", {}, {".tar.gz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    const AcceptList list = parse_accept_list(c.accept);
    EXPECT_EQ(list.mime_types, c.mime_types);
    EXPECT_EQ(list.extensions, c.extensions);
  }
}

TEST(AcceptList, ParseIsBounded) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += ".e" + std::to_string(i) + ",";
  EXPECT_EQ(parse_accept_list(many).extensions.size(), 64u);
  EXPECT_TRUE(parse_accept_list("." + std::string(200, 'a')).empty());
}

TEST(AcceptList, SameMimeTypes) {
  EXPECT_TRUE(same_mime_types({}, {}));
  EXPECT_TRUE(same_mime_types({"text/csv", "image/*"}, {"image/*", "TEXT/CSV", "text/csv"}));
  EXPECT_FALSE(same_mime_types({"text/csv"}, {}));
  EXPECT_FALSE(same_mime_types({"text/csv"}, {"text/plain"}));
}

TEST(AcceptList, FilterName) {
  EXPECT_EQ(accept_filter_name(parse_accept_list(".xlsx")), "Berkas yang diterima (*.xlsx)");
  EXPECT_EQ(accept_filter_name(parse_accept_list("image/*,.xlsx")), "Berkas yang diterima (*.xlsx, image/*)");
  EXPECT_EQ(accept_filter_name(parse_accept_list(".a,.b,.c,.d,.e,.f")),
            "Berkas yang diterima (*.a, *.b, *.c, *.d, *.e, …)");
}

TEST(AcceptList, ExtensionPattern) {
  EXPECT_EQ(extension_pattern(".xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(extension_pattern(".7Z"), "*.7[zZ]");
  EXPECT_EQ(extension_pattern(".tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
}

}  // namespace
