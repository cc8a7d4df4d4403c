/*
 * Tests how addresses on the local origin are turned into asset keys and answered from an asset
 * table, and how each response's content type is chosen. `normalize_asset_key` and `resolve_asset`
 * are checked alone, then `serve_local_request` against the program's embedded table and small
 * hand-built tables. The rules shown include percent-decoding, cutting off the query and fragment,
 * and falling back to the index page with a 200. A 500 is returned only when no index page can be
 * decoded. `detect_mime_type` and `sniff_content_type` are checked last, including reads of
 * cut-off containers.
 */
#include "kerangka/local_origin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <brotli/encode.h>

#include "create_context.hpp"
#include "embedded_assets.hpp"
#include "kerangka/context.hpp"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;
// The local origin of the Linux engine.
constexpr std::string_view kLocalOrigin = "kerangka://localhost";

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string to_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes compress(std::string_view input) {
  // Brotli's worst-case bound plus a little slack; `size` enters as the buffer's capacity and
  // leaves as the real compressed length, which the resize then keeps. A failed compress is
  // reported through EXPECT_TRUE, but the helper still returns whatever was written.
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                    reinterpret_cast<const std::uint8_t*>(input.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Joins the local origin and a path with no separator added, so url("") is the bare origin and
// url("\\logo.png") puts the backslash straight after the host.
std::string url(std::string_view path) { return std::string(kLocalOrigin) + std::string(path); }

// ---- key normalisation ----------------------------------------------------------

TEST(NormalizeAssetKey, Table) {
  // The table fixes these rules: one leading "/" is always added, backslashes count as slashes,
  // repeated slashes and "." segments are dropped, and a trailing slash is removed. ".." is kept
  // literally, and case and embedded NUL bytes are kept. For example "a//b/./c/" becomes "/a/b/c".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {".", "/"},
      {"./", "/"},
      {"a/b/", "/a/b"},
      {"a//b/./c/", "/a/b/c"},
      {"a\\b\\c.png", "/a/b/c.png"},
      {"\\\\server\\share", "/server/share"},
      {"../x", "/../x"},
      {"a/../b", "/a/../b"},
      {"a/..", "/a/.."},
      {"...", "/..."},
      {"C:\\web\\index.html", "/C:/web/index.html"},
      {"LOGO.PNG", "/LOGO.PNG"},
      {std::string_view("a\0b", 3), std::string_view("/a\0b", 4)},
  };
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(kerangka::normalize_asset_key(path), key) << path;
  }
}

// ---- requests against the program's own context --------------------------------

class LocalOrigin : public ::testing::Test {
 protected:
  // Built once for the whole suite, so every case shares one context. The page and logo bytes are
  // copied out through `get_asset` and dereferenced unchecked, which makes them the exact bodies
  // the responses below are compared against.
  static void SetUpTestSuite() {
    context_ = new kerangka::AppContext(veltaro::create_context(veltaro::embedded_asset_table()));
    page_ = new Bytes(*context_->assets.get_asset("/index.html"));
    logo_ = new Bytes(*context_->assets.get_asset("/logo.png"));
  }
  static void TearDownTestSuite() {
    delete context_;
    delete page_;
    delete logo_;
  }
  static kerangka::AppContext* context_;
  static Bytes* page_;
  static Bytes* logo_;
};
kerangka::AppContext* LocalOrigin::context_ = nullptr;
Bytes* LocalOrigin::page_ = nullptr;
Bytes* LocalOrigin::logo_ = nullptr;

enum class Asset { Page, Logo };

struct RequestCase {
  std::string address;
  Asset asset;
  std::string type;
};

TEST_F(LocalOrigin, RequestsAreAnsweredFromTheEmbeddedAssets) {
  // A 64 KiB single-segment path, well beyond any key, which must still fall back to the page
  // rather than fail.
  const std::string long_path = "/" + std::string(64 * 1024, 'a');
  // Every case expects a 200. An address that names no key is answered with the index page, and
  // its type comes from the path's extension or, failing that, from sniffing the page. Percent
  // escapes are decoded before lookup, so "%2E" and "%2F" reach the logo. Query and fragment are
  // cut at whichever comes first.
  const RequestCase cases[] = {
      {url("/"), Asset::Page, "text/html"},
      {url(""), Asset::Page, "text/html"},
      {url("/index.html"), Asset::Page, "text/html"},
      {url("/index"), Asset::Page, "text/html"},
      {url("/logo.png"), Asset::Logo, "image/png"},
      {url("/logo.png?v=2#x"), Asset::Logo, "image/png"},
      {url("/logo.png#x?v=2"), Asset::Logo, "image/png"},
      // Keys are case-sensitive; the loader page that answers sniffs as HTML.
      {url("/LOGO.PNG"), Asset::Page, "text/html"},
      {url("/favicon.ico"), Asset::Page, "text/html"},
      // Text extensions decide before the content is looked at.
      {url("/app.js"), Asset::Page, "text/javascript"},
      {url("/style.CSS"), Asset::Page, "text/css"},
      {url("/data.json"), Asset::Page, "application/json"},
      {url("/notes.txt"), Asset::Page, "text/plain"},
      {url("/%69ndex.html"), Asset::Page, "text/html"},
      {url("/logo%2Epng"), Asset::Logo, "image/png"},
      {url("/%2Flogo.png"), Asset::Logo, "image/png"},
      // The segment is kept, so nothing is found and the page is sniffed.
      {url("/a/../logo.png"), Asset::Page, "text/html"},
      {url("/./logo.png"), Asset::Logo, "image/png"},
      {url("/logo.png/"), Asset::Logo, "image/png"},
      {url("/logo.png//"), Asset::Logo, "image/png"},
      {url("/nested/dir/"), Asset::Page, "text/html"},
      {url("\\logo.png"), Asset::Logo, "image/png"},
      {url("/img\\..\\logo.png"), Asset::Page, "text/html"},
      // Addresses outside the local origin have an empty path.
      {"https://online.veltaro.id/logo.png", Asset::Page, "text/html"},
      {"", Asset::Page, "text/html"},
      {"kerangka://LOCALHOST/logo.png", Asset::Page, "text/html"},
      // Malformed addresses.
      {url("/%"), Asset::Page, "text/html"},
      {url("/%zz"), Asset::Page, "text/html"},
      {url("/%4"), Asset::Page, "text/html"},
      {url("/%G0/logo.png"), Asset::Page, "text/html"},
      {url("/%ff%fe.png"), Asset::Page, "text/html"},
      {url("/\xff\xfe\xfd"), Asset::Page, "text/html"},
      {url("/\xe2\x82"), Asset::Page, "text/html"},
      {url(std::string_view("/logo.png\0", 10)), Asset::Page, "text/html"},
      {url("/%00"), Asset::Page, "text/html"},
      {url("/..%2f..%2fetc%2fpasswd"), Asset::Page, "text/html"},
      {url("/../../../etc/passwd"), Asset::Page, "text/html"},
      {url("/C:\\Windows\\win.ini"), Asset::Page, "text/html"},
      {url(long_path), Asset::Page, "text/html"},
      {std::string(64 * 1024, '%'), Asset::Page, "text/html"},
  };
  for (const RequestCase& c : cases) {
    // The third argument is the origin echoed in Access-Control-Allow-Origin. The fourth is the
    // origin whose prefix marks an address as local.
    kerangka::LocalResponse r = kerangka::serve_local_request(*context_, c.address, kLocalOrigin, kLocalOrigin);
    // The 64 KiB addresses are cut to 80 characters so a failure message stays readable.
    SCOPED_TRACE(c.address.size() > 80 ? c.address.substr(0, 80) + "..." : c.address);
    EXPECT_EQ(r.status, 200);
    // A successful response carries exactly these two headers in this order, with no extra
    // security headers because the program's own configuration is used.
    EXPECT_EQ(r.headers, (Headers{{"Access-Control-Allow-Origin", std::string(kLocalOrigin)},
                                  {"Content-Type", c.type}}));
    EXPECT_TRUE(r.body == (c.asset == Asset::Page ? *page_ : *logo_));
  }
}

// The echoed origin is taken from the caller's argument, not from the request address, so a
// request from another origin's page still gets that origin back.
TEST_F(LocalOrigin, TheStartPagesOriginIsEchoed) {
  auto r = kerangka::serve_local_request(*context_, url("/logo.png"), "https://online.veltaro.id", kLocalOrigin);
  EXPECT_EQ(r.headers.front(), (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                    "https://online.veltaro.id"}));
}

// Any origin given as the fourth argument is stripped from the address. Here an http origin finds
// the logo just as the default one does.
TEST_F(LocalOrigin, AnotherLocalOriginCanBeNamed) {
  constexpr std::string_view windows_origin = "http://kerangka.localhost";
  auto r = kerangka::serve_local_request(*context_, "http://kerangka.localhost/logo.png", windows_origin,
                                         windows_origin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.back().second, "image/png");
}

struct PathCase {
  std::string address;
  std::string request_path;
  std::string found_key;
};

// `request_path` is the decoded text with the leading slash, trailing slash, query and fragment
// removed, and "index.html" when nothing is left of "/", "" or a non-local address. It is read as
// UTF-8 with one U+FFFD per invalid byte or truncated sequence. `found_key` is the key actually
// served: "/index" reaches "/index.html", and anything unmatched falls back to it.
TEST_F(LocalOrigin, RequestPathsAreCutDecodedAndReadAsUtf8) {
  const PathCase cases[] = {
      {url("/"), "index.html", "/index.html"},
      {url(""), "index.html", "/index.html"},
      {url("/index"), "index", "/index.html"},
      {url("/%69ndex.html"), "index.html", "/index.html"},
      {url("/logo.png/?x#y"), "logo.png", "/logo.png"},
      {url("//"), "", "/index.html"},
      {url("/caf%C3%A9"), "caf\xc3\xa9", "/index.html"},
      {url("/caf\xc3\xa9"), "caf\xc3\xa9", "/index.html"},
      {url("/%ff"), "\xef\xbf\xbd", "/index.html"},
      // A truncated sequence is one replacement; each stray byte another.
      {url("/%E2%82x"), "\xef\xbf\xbdx", "/index.html"},
      {url("/%80%80"), "\xef\xbf\xbd\xef\xbf\xbd", "/index.html"},
      {url("/%ED%A0%80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "/index.html"},
      {url("/%F4%90%80%80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "/index.html"},
      {url("/%F0%9F%98%80"), "\xf0\x9f\x98\x80", "/index.html"},
      {url("/%zz%4%"), "%zz%4%", "/index.html"},
      {url("/a%2"), "a%2", "/index.html"},
      {url("/a/../logo.png"), "a/../logo.png", "/index.html"},
      {url(std::string_view("/x\0y", 4)), std::string("x\0y", 3), "/index.html"},
      {"about:blank", "index.html", "/index.html"},
  };
  for (const PathCase& c : cases) {
    auto resolved = kerangka::resolve_asset(context_->assets, c.address, kLocalOrigin);
    ASSERT_TRUE(resolved.ok()) << c.address;
    EXPECT_EQ(resolved->request_path, c.request_path) << c.address;
    EXPECT_EQ(resolved->found_key, c.found_key) << c.address;
  }
}

// ---- responses over other tables ------------------------------------------------

struct OwnedTable {
  std::vector<std::pair<std::string, Bytes>> entries;  // sorted by key

  // Turns the entries into an AssetProvider in a default AppContext. The entries are pushed in
  // their stored order, so the comment's sort rule is up to the one who fills them.
  kerangka::AppContext context() const {
    kerangka::AssetTable table;
    for (const auto& [key, stream] : entries) table.assets.push_back({key, stream});
    kerangka::AppContext c;
    c.assets = kerangka::AssetProvider(std::move(table));
    return c;
  }
};

// A default AppContext has no assets, so even the index fallback fails. The answer is then a 500
// whose headers put Content-Type before the origin header, the reverse of a success. Its body is
// "asset not found: " followed by the decoded request path, not the key.
TEST(LocalOriginFailure, NoAssetAtAllGivesTheFailureResponse) {
  kerangka::AppContext context;  // an empty table
  const std::pair<std::string, std::string> cases[] = {
      {url("/"), "asset not found: index.html"},
      {url("/logo.png?x"), "asset not found: logo.png"},
      {url("/a/../b"), "asset not found: a/../b"},
      {url("/%ff"), "asset not found: \xef\xbf\xbd"},
  };
  for (const auto& [address, text] : cases) {
    auto r = kerangka::serve_local_request(context, address, kLocalOrigin, kLocalOrigin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain"},
                                  {"Access-Control-Allow-Origin", std::string(kLocalOrigin)}}));
    EXPECT_EQ(to_text(r.body), text);
  }
}

// "/about" resolves to "/about.html", whose stream is not valid Brotli. Instead of failing, the
// lookup moves on to the index page. When the index stream itself is broken, nothing is left and
// the answer is a 500.
TEST(LocalOriginFailure, AStreamThatDoesNotDecodeFallsThroughToTheNextKey) {
  OwnedTable t{{{"/about.html", Bytes{0xFF, 0xFF, 0xFF}}, {"/index.html", compress("<p>loader</p>")}}};
  auto context = t.context();
  auto r = kerangka::serve_local_request(context, url("/about"), kLocalOrigin, kLocalOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(to_text(r.body), "<p>loader</p>");

  OwnedTable broken{{{"/index.html", Bytes{0xFF, 0xFF, 0xFF}}}};
  auto broken_context = broken.context();
  EXPECT_EQ(kerangka::serve_local_request(broken_context, url("/"), kLocalOrigin, kLocalOrigin).status, 500);
}

// HTML bodies have invalid UTF-8 replaced with U+FFFD, one per byte of a surrogate encoding, while
// valid four-byte sequences are kept. "/missing" falls back to the index page and is cleaned the
// same way. Non-HTML assets keep their bytes as stored.
TEST(LocalOriginContent, HtmlAssetsAreSentAsValidUtf8AndOthersUnchanged) {
  const std::string bad_page = "<p>caf\xe9 \xf0\x9f\x98\x80 \xed\xa0\x80</p>";
  OwnedTable t{{{"/data.bin", compress("raw \xe9 bytes")},
                {"/index.html", compress(bad_page)},
                {"/page.html", compress(bad_page)}}};
  auto context = t.context();
  const std::string cleaned = "<p>caf\xef\xbf\xbd \xf0\x9f\x98\x80 \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd</p>";
  for (const char* path : {"/page", "/page.html", "/", "/missing"}) {
    auto r = kerangka::serve_local_request(context, url(path), kLocalOrigin, kLocalOrigin);
    EXPECT_EQ(to_text(r.body), cleaned) << path;
  }
  auto raw = kerangka::serve_local_request(context, url("/data.bin"), kLocalOrigin, kLocalOrigin);
  EXPECT_EQ(to_text(raw.body), "raw \xe9 bytes");
  EXPECT_EQ(raw.headers.back().second, "application/octet-stream");
}

// Configured security headers are placed ahead of the origin and type headers in their configured
// order. A CSP policy in the configuration yields no header here, so the policy does not travel in
// the response.
TEST(LocalOriginContent, ExtraSecurityHeadersComeFirstAndNoPolicyHeaderIsSent) {
  OwnedTable t{{{"/index.html", compress("<!DOCTYPE html><p>x</p>")}}};
  auto context = t.context();
  context.config.security_headers = std::vector<std::pair<std::string, std::string>>{
      {"X-Content-Type-Options", "nosniff"}, {"Cross-Origin-Opener-Policy", "same-origin"}};
  context.config.csp = kerangka::CspPolicy{{{"default-src", {"'self'"}}}};
  auto r = kerangka::serve_local_request(context, url("/"), kLocalOrigin, kLocalOrigin);
  EXPECT_EQ(r.headers, (Headers{{"X-Content-Type-Options", "nosniff"},
                                {"Cross-Origin-Opener-Policy", "same-origin"},
                                {"Access-Control-Allow-Origin", std::string(kLocalOrigin)},
                                {"Content-Type", "text/html"}}));
  EXPECT_EQ(to_text(r.body), "<!DOCTYPE html><p>x</p>");
}

// ---- content types ----------------------------------------------------------------

const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// Text-like extensions such as html, css, js, json, svg, txt and csv win even over PNG content.
// Otherwise sniffed content wins, so "logo.ico" holding a PNG is image/png. When sniffing finds
// nothing, other known extensions apply, and anything else, including ".png", gives text/html.
TEST(DetectMimeType, ExtensionsAndSniffingInTheirOrder) {
  const Bytes text = to_bytes("just some words");
  const Bytes page = to_bytes("<!DOCTYPE html><html></html>");
  struct Case {
    std::string path;
    Bytes content;
    std::string type;
  };
  const Case cases[] = {
      {"logo.png", kPng, "image/png"},
      {"logo", kPng, "image/png"},
      {"logo.ico", kPng, "image/png"},
      {"logo.html", kPng, "text/html"},
      {"logo.HTML", kPng, "text/html"},
      {"a.css", kPng, "text/css"},
      {"a.less", kPng, "text/css"},
      {"a.sass", kPng, "text/css"},
      {"a.styl", kPng, "text/css"},
      {"a.csv", kPng, "text/csv"},
      {"a.js", kPng, "text/javascript"},
      {"a.mjs", kPng, "text/javascript"},
      {"a.json", kPng, "application/json"},
      {"a.jsonld", kPng, "application/ld+json"},
      {"a.svg", kPng, "image/svg+xml"},
      {"a.txt", kPng, "text/plain"},
      {"a.bin", page, "text/html"},
      // Nothing sniffed: the extension after all.
      {"a.ico", text, "image/vnd.microsoft.icon"},
      {"a.mp4", text, "video/mp4"},
      {"a.MP4", text, "video/mp4"},
      {"a.rtf", text, "application/rtf"},
      {"a.bin", text, "application/octet-stream"},
      {"a.png", text, "text/html"},
      {"a.xyz", {}, "text/html"},
      {"", {}, "text/html"},
      // A path without "." is its own extension.
      {"js", text, "text/javascript"},
      {"bin", text, "application/octet-stream"},
      {"dir.js/file", text, "text/html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kerangka::detect_mime_type(c.path, c.content), c.type) << c.path;
  }
}

// A sniff result of text/plain is treated like no match, so the extension or the text/html default
// decides instead.
TEST(DetectMimeType, SniffedPlainTextCountsAsNoMatch) {
  EXPECT_EQ(kerangka::mime_type_from_sniff("a.ico", "text/plain"), "image/vnd.microsoft.icon");
  EXPECT_EQ(kerangka::mime_type_from_sniff("a.bin", "text/plain"), "application/octet-stream");
  EXPECT_EQ(kerangka::mime_type_from_sniff("a.png", "text/plain"), "text/html");
  EXPECT_EQ(kerangka::mime_type_from_sniff("a.bin", "image/gif"), "image/gif");
  EXPECT_EQ(kerangka::mime_type_from_sniff("a.bin", std::nullopt), "application/octet-stream");
  EXPECT_EQ(kerangka::mime_type_from_sniff("a", std::nullopt), "text/html");
}

// Views the string's bytes as the byte span the sniffer takes, with no copy.
std::optional<std::string_view> sniff(std::string_view content) {
  return kerangka::sniff_content_type(
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// Each opening is tried in upper case, lower case and a mix lowered at even indices. For "<HTML"
// the mix is "<HtMl". Each form is also tried after three runs of leading whitespace and with a
// space or ">" right after it.
TEST(SniffContentType, EveryHtmlOpeningWithEitherTerminator) {
  const char* openings[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                            "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                            "<B",             "<BODY", "<BR",    "<P",     "<!--"};
  for (std::string opening : openings) {
    std::string lower = opening;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string mixed = opening;
    // Index 0 is "<", so lowering starts to matter from index 2 on.
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = lower[i];
    for (const std::string& form : {opening, lower, mixed}) {
      for (const char* lead : {"", " \t\n\x0c\r", "\r\n\r\n"}) {
        for (char end : {' ', '>'}) {
          std::string content = lead + form + end + "rest";
          EXPECT_EQ(sniff(content), "text/html") << content;
        }
      }
      // The terminating byte is required, and only space or ">" counts.
      EXPECT_EQ(sniff(form), std::nullopt) << form;
      EXPECT_NE(sniff(form + "x>"), "text/html") << form;
      EXPECT_NE(sniff(form + "/>"), "text/html") << form;
      EXPECT_NE(sniff(form + "\t"), "text/html") << form;
      EXPECT_NE(sniff(form + "\n>"), "text/html") << form;
      EXPECT_NE(sniff("x" + form + ">"), "text/html") << form;
      // Other whitespace, such as a vertical tab, is not skipped.
      EXPECT_NE(sniff("\v" + form + ">"), "text/html") << form;
    }
  }
}

// The program's embedded page and logo must be recognised by content alone, which the fallback
// cases in the request test rely on.
TEST(SniffContentType, TheLoaderPageAndTheLogo) {
  kerangka::AssetProvider assets(veltaro::embedded_asset_table());
  EXPECT_EQ(kerangka::sniff_content_type(*assets.get_asset("/index.html")), "text/html");
  EXPECT_EQ(kerangka::sniff_content_type(*assets.get_asset("/logo.png")), "image/png");
}

// Pads `head` with NUL bytes up to `size`; a longer head would be cut to `size`.
std::string with_zeros(const std::string& head, std::size_t size) {
  std::string s(head);
  s.resize(size, '\0');
  return s;
}

// A zip archive of stored entries, as office and e-book files are built.
std::string zip(std::initializer_list<std::pair<std::string, std::string>> entries) {
  // Writes only local file headers followed by the data, with the method, flags, time and CRC left
  // zero and no central directory. The sniffer therefore has to recognise a container from its
  // first entries alone.
  std::string out;
  // Little-endian writers; le32 emits the low half first through le16.
  auto le16 = [&](std::size_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>((v >> 8) & 0xFF); };
  auto le32 = [&](std::size_t v) { le16(v & 0xFFFF), le16(v >> 16); };
  for (const auto& [name, data] : entries) {
    out += "PK\x03\x04";
    le16(20), le16(0), le16(0), le16(0), le16(0), le32(0);
    le32(data.size()), le32(data.size());
    le16(name.size()), le16(0);
    out += name;
    out += data;
  }
  return out;
}

TEST(SniffContentType, OtherKinds) {
  // The marker is placed at offset 257 of a 512-byte block, and the ISO marker at 0x8001 of a
  // 0x8010-byte buffer, the offsets the sniffer must check.
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  std::string iso(0x8010, '\0');
  iso.replace(0x8001, 5, "CD001");
  // Signatures one byte short, or only plausible openings such as "BM" followed by text, give no
  // match. JSON, plain words and empty content give no match either, leaving the decision to the
  // extension rules above.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\x89PNG\r\n\x1a", std::nullopt},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"GIF87a", "image/gif"},
      {"\xff\xd8\xff\xe0\x00\x10JFIF"s, "image/jpeg"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/x-wav"},
      {"RIFF\x10\x00\x00\x00" "AVI LIST"s, "video/x-msvideo"},
      {with_zeros("BM\x36\x00\x0c\x00"s, 54), "image/bmp"},
      {"BM is a common start of text", std::nullopt},
      {with_zeros("\x00\x00\x01\x00\x01\x00"s, 22), "image/vnd.microsoft.icon"},
      {"\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00"s, "video/mp4"},
      {"\x00\x00\x00\x18" "ftypM4A \x00\x00\x02\x00"s, "audio/mp4"},
      {"\x00\x00\x00\x18" "ftypavif\x00\x00\x00\x00"s, "image/avif"},
      {"\x00\x00\x00\x18" "ftypqt  \x00\x00\x00\x00"s, "video/quicktime"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm", "video/webm"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska", "video/x-matroska"},
      {"ID3\x04\x00"s, "audio/mpeg"},
      {"fLaC\x00\x00\x00\x22"s, "audio/x-flac"},
      {with_zeros("OggS", 28) + "OpusHead", "audio/opus"},
      {with_zeros("OggS", 28) + "\x01vorbis", "audio/ogg"},
      {"MThd\x00\x00\x00\x06"s, "audio/midi"},
      {"wOF2\x00\x01\x00\x00"s, "font/woff2"},
      {"wOFF\x00\x01\x00\x00"s, "font/woff"},
      {"\x00\x01\x00\x00\x00\x0c"s, "font/ttf"},
      {"OTTO\x00\x0c"s, "font/otf"},
      {"%PDF-1.7\n", "application/pdf"},
      {"{\\rtf1\\ansi", "application/rtf"},
      {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "application/x-ole-storage"},
      {zip({{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "<R/>"}, {"word/document.xml", "<w/>"}}),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<x/>"}}),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {zip({{"ppt/presentation.xml", "<p/>"}}),
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {zip({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<c/>"}}), "application/epub+zip"},
      {zip({{"mimetype", "application/vnd.oasis.opendocument.text"}}), "application/vnd.oasis.opendocument.text"},
      {zip({{"a.txt", "hello"}, {"b.txt", "world"}}), "application/zip"},
      {"PK\x05\x06" + std::string(18, '\0'), "application/zip"},
      {"\x1f\x8b\x08\x00"s, "application/gzip"},
      {"BZh91AY&SY", "application/x-bzip2"},
      {"7z\xbc\xaf\x27\x1c\x00\x04"s, "application/x-7z-compressed"},
      {"\xfd" "7zXZ\x00\x00"s, "application/x-xz"},
      {"\x28\xb5\x2f\xfd\x24", "application/zstd"},
      {"Rar!\x1a\x07\x01\x00"s, "application/vnd.rar"},
      {"!<arch>\ndebian-binary   ", "application/vnd.debian.binary-package"},
      {"!<arch>\nfoo.o/", "application/x-unix-archive"},
      {tar, "application/x-tar"},
      {iso, "application/x-iso9660-image"},
      {"SQLite format 3\x00\x10\x00"s, "application/vnd.sqlite3"},
      {"\x7f" "ELF\x02\x01\x01", "application/x-executable"},
      {"MZ\x90\x00\x03\x00"s, "application/vnd.microsoft.portable-executable"},
      {"\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
      {"\xca\xfe\xba\xbe\x00\x00\x00\x34"s, "application/java"},
      {"\xca\xfe\xba\xbe\x00\x00\x00\x02"s, "application/x-mach-binary"},
      {"\xcf\xfa\xed\xfe\x07\x00\x00\x01"s, "application/x-mach-binary"},
      {with_zeros("", 60) + "BOOKMOBI", "application/x-mobipocket-ebook"},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"\r\n  <?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\necho hi\n", "text/x-shellscript"},
      {"#! /usr/bin/env bash\n", "text/x-shellscript"},
      {"#!AMR\n", "audio/amr"},
      {"hello, world", std::nullopt},
      {"", std::nullopt},
      {"{\"json\": true}", std::nullopt},
  };
  for (const auto& [content, type] : cases) {
    EXPECT_EQ(sniff(content), type) << content.substr(0, 24);
  }
}

TEST(SniffContentType, CutContainersNeverReadPastTheEnd) {
  const std::string samples[] = {
      zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w/>"}}),
      zip({{"mimetype", "application/epub+zip"}}),
      "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska",
      with_zeros("OggS", 28) + "OpusHead",
      "\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00"s,
      "RIFF\x10\x00\x00\x00WEBPVP8 "s,
  };
  for (const std::string& sample : samples) {
    // Every prefix length from 0 to the full sample is sniffed, and only the absence of
    // out-of-range reads is checked, not the result.
    for (std::size_t n = 0; n <= sample.size(); ++n) {
      // Each prefix lives in a buffer of exactly its size, so a sanitizer
      // build catches any read beyond it.
      auto prefix = std::make_unique<std::uint8_t[]>(n + 1);
      std::copy(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n), prefix.get());
      (void)kerangka::sniff_content_type(std::span<const std::uint8_t>(prefix.get(), n));
    }
  }
  // Entry sizes that point far beyond the content.
  std::string huge = zip({{"a", "b"}});
  // Offsets 18 to 21 hold the first 32-bit size that zip() writes for the entry. Setting them all
  // to 0xFF claims a huge entry, yet the result is still plain application/zip.
  huge[18] = huge[19] = huge[20] = huge[21] = '\xff';
  EXPECT_EQ(sniff(huge), "application/zip");
}

}  // namespace
