/*
 * Tests the embedded asset table and kerangka's AssetProvider. The table stores Brotli streams of
 * the two web files; get_asset decodes a stream afresh on each call and reports any stream that
 * does not decode completely as missing. iterate hands back the stored compressed bytes, and
 * csp_hashes joins the global list with the page's own list. Expected contents are rebuilt from
 * the source files under VELTARO_SOURCE_DIR, and SingleEntry feeds crafted streams to a provider
 * under the key "/x".
 */
#include "kerangka/assets.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embedded_assets.hpp"
#include "product.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An unreadable file records a failure and yields an empty buffer, so the test goes on and fails
// at its comparison.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The loader page as the build fills it in.
Bytes expected_loader_page() {
  // The placeholders are filled with the same constants the build uses; a later check confirms no
  // "@VELTARO_" is left.
  Bytes raw = read_file(std::string(VELTARO_SOURCE_DIR) + "/web/index.html");
  std::string page(raw.begin(), raw.end());
  replace_all(page, "@VELTARO_PRODUCT_NAME@", veltaro::kProductName);
  replace_all(page, "@VELTARO_VERSION@", veltaro::kVersion);
  replace_all(page, "@VELTARO_PRIMARY_HOST@", veltaro::kPrimaryHost);
  return to_bytes(page);
}

Bytes compress(const Bytes& input, int quality = 11) {
  // The buffer is sized to the encoder's worst-case bound with some room, then cut to the size the
  // encoder wrote.
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// A provider over one entry with the given stored bytes.
struct SingleEntry {
  // stream is declared before provider, so it is already set when provider is built from table().
  Bytes stream;
  kerangka::AssetProvider provider;

  explicit SingleEntry(Bytes s) : stream(std::move(s)), provider(table()) {}
  kerangka::AssetTable table() const {
    kerangka::AssetTable t;
    t.assets.push_back({"/x", stream});
    return t;
  }
};

const kerangka::AssetEntry& embedded_entry(const kerangka::AssetTable& table, std::string_view key) {
  for (const auto& e : table.assets) {
    if (e.key == key) return e;
  }
  ADD_FAILURE() << "no entry " << key;
  return table.assets.front();
}

TEST(EmbeddedAssets, TableHoldsTheTwoFilesSortedWithoutCspHashes) {
  kerangka::AssetTable table = veltaro::embedded_asset_table();
  // Keys come sorted, "/index.html" before "/logo.png", and the table carries no CSP hashes.
  ASSERT_EQ(table.assets.size(), 2u);
  EXPECT_EQ(table.assets[0].key, "/index.html");
  EXPECT_EQ(table.assets[1].key, "/logo.png");
  EXPECT_TRUE(table.global_csp_hashes.empty());
  EXPECT_TRUE(table.page_csp_hashes.empty());
}

TEST(EmbeddedAssets, LoaderPageDecodesToTheConfiguredSource) {
  kerangka::AssetProvider provider(veltaro::embedded_asset_table());
  auto page = provider.get_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, expected_loader_page());

  std::string text(page->begin(), page->end());
  EXPECT_EQ(text.find("@VELTARO_"), std::string::npos) << "a placeholder was left unfilled";
  EXPECT_NE(text.find("https://online.veltaro.id/"), std::string::npos);
  // Every line ends in CR LF, the last one included.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
}

TEST(EmbeddedAssets, LogoDecodesToTheSourceFile) {
  kerangka::AssetProvider provider(veltaro::embedded_asset_table());
  auto logo = provider.get_asset("/logo.png");
  ASSERT_TRUE(logo.has_value());
  EXPECT_EQ(*logo, read_file(std::string(VELTARO_SOURCE_DIR) + "/web/logo.png"));
  // 512 by 512, 8-bit RGBA, not interlaced (the IHDR chunk).
  ASSERT_GE(logo->size(), 29u);
  const Bytes ihdr(logo->begin() + 16, logo->begin() + 29);
  EXPECT_EQ(ihdr, (Bytes{0, 0, 2, 0, 0, 0, 2, 0, 8, 6, 0, 0, 0}));
}

TEST(EmbeddedAssets, StoredStreamsAreBrotliAndIterateInTableOrder) {
  kerangka::AssetTable table = veltaro::embedded_asset_table();
  kerangka::AssetProvider provider(table);
  // iterate returns undecoded data: the first entry's bytes sit at the table's own address, and
  // decoding it gives something longer than what is stored.
  auto entries = provider.iterate();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_EQ(entries[1].first, "/logo.png");
  // Still compressed: the very bytes of the table.
  EXPECT_EQ(entries[0].second.data(), table.assets[0].data.data());
  EXPECT_EQ(entries[1].second.size(), table.assets[1].data.size());
  auto decoded = kerangka::brotli_decode(entries[0].second);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_LT(entries[0].second.size(), decoded->size());
}

TEST(AssetProvider, KeysAreComparedExactly) {
  kerangka::AssetProvider provider(veltaro::embedded_asset_table());
  // Keys are compared byte for byte: a change of case, a missing or doubled slash, a trailing
  // slash or space, empty text and "/" all miss. A default-built provider holds no entries.
  for (const char* key : {"/INDEX.HTML", "index.html", "/index.html/", "//index.html", "/logo.png ", "", "/"}) {
    EXPECT_FALSE(provider.get_asset(key).has_value()) << key;
  }
  EXPECT_FALSE(kerangka::AssetProvider().get_asset("/index.html").has_value());
}

TEST(AssetProvider, DecodesAgainOnEveryCall) {
  kerangka::AssetProvider provider(veltaro::embedded_asset_table());
  auto a = provider.get_asset("/logo.png");
  auto b = provider.get_asset("/logo.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Equal content in separate buffers shows each call decodes again rather than returning a kept
  // result.
  EXPECT_NE(a->data(), b->data());
}

TEST(AssetProvider, CorruptStreamsCountAsMissing) {
  const kerangka::AssetTable table = veltaro::embedded_asset_table();
  const auto& page = embedded_entry(table, "/index.html");
  const Bytes good(page.data.begin(), page.data.end());

  Bytes garbled = good;
  // Bytes 8 to 39 are set to 0xFF, damaging the middle of the stream.
  for (std::size_t i = 8; i < 40 && i < garbled.size(); ++i) garbled[i] = 0xFF;

  Bytes trailing = good;
  trailing.push_back(0x00);

  const Bytes logo_file = read_file(std::string(VELTARO_SOURCE_DIR) + "/web/logo.png");

  struct Case {
    const char* what;
    Bytes stream;
  };
  // Any stream that does not decode exactly to its end gives no asset, including a complete stream
  // followed by one extra byte.
  const Case cases[] = {
      {"garbled middle", garbled},
      {"not Brotli at all", logo_file},
      {"empty", {}},
      {"cut in half", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"last byte missing", Bytes(good.begin(), good.end() - 1)},
      {"bytes after the end of the stream", trailing},
  };
  for (const Case& c : cases) {
    SingleEntry entry(c.stream);
    EXPECT_FALSE(entry.provider.get_asset("/x").has_value()) << c.what;
  }
  SingleEntry intact(good);
  EXPECT_TRUE(intact.provider.get_asset("/x").has_value());
}

TEST(AssetProvider, TruncatedLogoStreamCountsAsMissingAtEveryCut) {
  const kerangka::AssetTable table = veltaro::embedded_asset_table();
  const auto& logo = embedded_entry(table, "/logo.png");
  // Cuts run every 997 bytes from 0, an empty stream, up to just short of the full length; none
  // may decode.
  for (std::size_t cut = 0; cut < logo.data.size(); cut += 997) {
    SingleEntry entry(Bytes(logo.data.begin(), logo.data.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_FALSE(entry.provider.get_asset("/x").has_value()) << cut;
  }
}

// Decoded output can be far larger than the stored stream, such as a mebibyte of zeros from a few
// bytes, so the decoder must grow its buffer; empty content must come back empty.
TEST(AssetProvider, OutputBufferGrowsPastTheStoredSize) {
  struct Case {
    const char* what;
    Bytes content;
  };
  Bytes mixed;
  // Positions where i × 7919 mod 251 is below 10 hold the low byte of i and all others hold 'a',
  // giving mostly repeated text with scattered other bytes.
  for (std::uint32_t i = 0; i < 300000; ++i) mixed.push_back(static_cast<std::uint8_t>(i * 7919u % 251u < 10 ? i : 'a'));
  const Case cases[] = {
      {"empty content", {}},
      {"one byte", {0x41}},
      {"a mebibyte of zeros", Bytes(1 << 20, 0)},
      {"mixed", mixed},
  };
  for (const Case& c : cases) {
    SingleEntry entry(compress(c.content));
    auto decoded = entry.provider.get_asset("/x");
    ASSERT_TRUE(decoded.has_value()) << c.what;
    EXPECT_EQ(*decoded, c.content) << c.what;
  }
}

// The global hashes come first, then the page's own; a page with no list of its own gets only the
// global ones, and the embedded table gives none.
TEST(AssetProvider, CspHashesAreTheGlobalListThenThePageList) {
  kerangka::AssetTable table;
  table.global_csp_hashes = {"'sha256-g1'", "'sha256-g2'"};
  table.page_csp_hashes["/index.html"] = {"'sha256-p1'"};
  kerangka::AssetProvider provider(std::move(table));
  EXPECT_EQ(provider.csp_hashes("/index.html"),
            (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'", "'sha256-p1'"}));
  EXPECT_EQ(provider.csp_hashes("/logo.png"), (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'"}));

  kerangka::AssetProvider embedded(veltaro::embedded_asset_table());
  EXPECT_TRUE(embedded.csp_hashes("/index.html").empty());
  EXPECT_TRUE(embedded.csp_hashes("/logo.png").empty());
}

}  // namespace
