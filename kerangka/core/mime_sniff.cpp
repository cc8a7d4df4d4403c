// The magic-number sniffer behind detect_mime_type. Signatures are tried in
// a fixed order by kind: executables and compiled formats, e-books, images,
// video, audio, fonts, office documents, archives, then the text kinds (HTML,
// XML, shell script). Only the start of the content is examined, and every
// read is bounds-checked because the content may be anything.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "kerangka/local_origin.hpp"

namespace kerangka {

namespace {

using Bytes = std::span<const std::uint8_t>;
using namespace std::string_view_literals;

// The offset is checked first so that b.size() - offset cannot wrap. A signature that would run
// past the end never matches, so short or empty content falls through safely.
bool at(Bytes b, std::size_t offset, std::string_view sig) {
  if (offset > b.size() || b.size() - offset < sig.size()) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (b[offset + i] != static_cast<std::uint8_t>(sig[i])) return false;
  }
  return true;
}

// A signature at offset 0.
bool starts(Bytes b, std::string_view sig) { return at(b, 0, sig); }

// Absent when fewer than two bytes remain. Each byte is promoted to int before the shift, so the
// high byte is not lost.
std::optional<std::uint32_t> le16(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 2) return std::nullopt;
  return static_cast<std::uint32_t>(b[off] | (b[off + 1] << 8));
}

// Little-endian 32-bit word at `off`, or absent when fewer than four bytes remain.
std::optional<std::uint32_t> le32(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return std::uint32_t{b[off]} | (std::uint32_t{b[off + 1]} << 8) | (std::uint32_t{b[off + 2]} << 16) |
         (std::uint32_t{b[off + 3]} << 24);
}

// Big-endian counterpart of le32, with the same bounds rule.
std::optional<std::uint32_t> be32(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) | (std::uint32_t{b[off + 2]} << 8) |
         std::uint32_t{b[off + 3]};
}

// ---- container helpers -----------------------------------------------------

// The major brand of an ISO base media file ("....ftypBRND"), or empty.
std::string_view ftyp_brand(Bytes b) {
  // The brand needs 12 bytes: the box size, "ftyp", then four brand bytes. The returned view
  // points into the content and lives only as long as it. Only the major brand is ever read, never
  // the compatible list.
  if (!at(b, 4, "ftyp") || b.size() < 12) return {};
  return {reinterpret_cast<const char*>(b.data() + 8), 4};
}

// An empty brand matches nothing, so content without an "ftyp" box fails every brand test.
bool brand_in(Bytes b, std::initializer_list<std::string_view> brands) {
  std::string_view brand = ftyp_brand(b);
  if (brand.empty()) return false;
  for (std::string_view x : brands) {
    if (brand == x) return true;
  }
  return false;
}

bool riff(Bytes b, std::string_view form) { return starts(b, "RIFF") && at(b, 8, form); }

// The zip archive's entries as read from the local file headers, in order:
// calls `visit(name, data)` for at most 16 entries and stops when it returns
// true. Entries whose size is known only from a trailing descriptor end the
// walk, since the next header cannot be found without inflating.
template <class Visit>
bool any_zip_entry(Bytes b, Visit visit) {
  std::size_t p = 0;
  // The cap of 16 entries bounds the work, however many headers the content chains.
  for (int i = 0; i < 16; ++i) {
    if (!at(b, p, "PK\x03\x04")) return false;
    auto flags = le16(b, p + 6);
    auto size = le32(b, p + 18);
    auto name_len = le16(b, p + 26);
    auto extra_len = le16(b, p + 28);
    // A header cut short by the end of the content stops the walk with no match.
    if (!flags || !size || !name_len || !extra_len) return false;
    // 64-bit arithmetic keeps the offset sums from wrapping before they are compared with the
    // content size.
    std::uint64_t name_at = p + 30;
    std::uint64_t data_at = name_at + *name_len + *extra_len;
    // Since data_at is not past the end, the name bytes before it lie inside the content too.
    if (data_at > b.size()) return false;
    std::string_view name(reinterpret_cast<const char*>(b.data() + name_at), *name_len);
    // visit receives everything from the entry's data to the end of the content, not just this
    // entry's bytes. Callers only test a prefix of it.
    if (visit(name, b.subspan(static_cast<std::size_t>(data_at)))) return true;
    // Flag bit 0x08 with a zero size means the real size follows the data, so the next header's
    // position is unknown.
    if ((*flags & 0x08) != 0 && *size == 0) return false;
    // For example, a header at 0 with an 8-byte name, no extra field and 100 data bytes gives data
    // at 38 and the next header at 138.
    std::uint64_t next = data_at + *size;
    if (next > b.size()) return false;
    p = static_cast<std::size_t>(next);
    // Skips a data descriptor that carries its own signature: signature, CRC and the two sizes, 16
    // bytes in all.
    if (at(b, p, "PK\x07\x08")) p += 16;
  }
  return false;
}

// The stored "mimetype" first entry of EPUB and OpenDocument files.
bool zip_mimetype(Bytes b, std::string_view type) {
  // Only the first entry can succeed; every later one is refused. Its data is compared as raw
  // bytes, which holds only when the entry is stored uncompressed.
  bool first = true;
  return any_zip_entry(b, [&](std::string_view name, Bytes data) {
    if (!first) return false;
    first = false;
    return name == "mimetype" && starts(data, type);
  });
}

bool zip_entry_prefix(Bytes b, std::string_view prefix) {
  // Any of the first 16 entries may carry the prefix, as in "word/document.xml" for a Word
  // document.
  return any_zip_entry(b, [&](std::string_view name, Bytes) { return name.substr(0, prefix.size()) == prefix; });
}

// The EBML document type of a Matroska or WebM file.
bool ebml_doctype(Bytes b, std::string_view doctype) {
  if (!starts(b, "\x1A\x45\xDF\xA3")) return false;
  // The DocType element is searched for only in the first 64 bytes after the EBML magic.
  std::size_t limit = b.size() < 64 ? b.size() : 64;
  for (std::size_t i = 4; i + 3 <= limit; ++i) {
    // The DocType element ID is followed by a one-byte size with its high bit set, its length in
    // the low seven bits; 0x84 announces four bytes, as in "webm". Longer size encodings are not
    // recognised and the scan goes on. i + 3 <= limit keeps b[i + 2] in range.
    if (b[i] == 0x42 && b[i + 1] == 0x82 && (b[i + 2] & 0x80) != 0) {
      std::size_t len = b[i + 2] & 0x7F;
      // The first DocType found decides; a length that differs from the wanted type is a definite
      // no.
      if (len != doctype.size()) return false;
      return at(b, i + 3, doctype);
    }
  }
  return false;
}

// The codec header is looked for at offset 28, where the first packet begins when the first page
// has a single segment.
bool ogg_stream(Bytes b, std::string_view codec_header) { return starts(b, "OggS") && at(b, 28, codec_header); }

// ---- text kinds --------------------------------------------------------------

bool is_html_space(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

std::size_t skip_spaces(Bytes b) {
  // Returns the index of the first byte that is not whitespace, or the size when all of it is.
  std::size_t i = 0;
  while (i < b.size() && is_html_space(b[i])) ++i;
  return i;
}

// Only a to z change, so the punctuation in the openings compares as it is.
std::uint8_t ascii_upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

// The HTML openings of the WHATWG MIME Sniffing Standard: after leading
// whitespace, one of these without regard to ASCII case, then a
// tag-terminating byte (space or ">").
bool html(Bytes b) {
  // All openings are upper case because the content is upper-cased before comparison, so
  // "<!doctype html>" matches.
  static constexpr std::array kOpenings = {
      "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv,
      "<A"sv,           "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv};
  std::size_t start = skip_spaces(b);
  for (std::string_view opening : kOpenings) {
    // There must be strictly more bytes than the opening so that the terminating byte exists.
    // start never exceeds the size, so the subtraction cannot wrap.
    if (b.size() - start <= opening.size()) continue;  // the terminating byte is required
    bool same = true;
    for (std::size_t i = 0; i < opening.size() && same; ++i) {
      same = ascii_upper(b[start + i]) == static_cast<std::uint8_t>(opening[i]);
    }
    // "<p>" matches "<P", but "<pre>" does not, because the byte after "<P" is "R". "<br/>" does
    // not match "<BR" either, because "/" is not a terminator.
    std::uint8_t end = b[start + opening.size()];
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

// Unlike the HTML openings, "<?xml" must match case for case.
bool xml(Bytes b) { return at(b, skip_spaces(b), "<?xml"); }

bool shell_script(Bytes b) { return starts(b, "#!/") || starts(b, "#! /"); }

// ---- the signature list --------------------------------------------------------

struct Signature {
  std::string_view type;
  // A plain function pointer keeps the table constexpr; every entry is a lambda without captures
  // or a named function.
  bool (*match)(Bytes);
};

// The first matching signature wins, so order settles overlaps. EPUB, Office and OpenDocument
// files come before generic zip, CR2 before TIFF, Opus and Theora before plain Ogg audio, and the
// Debian package before the Unix archive. The text kinds are tried last.
constexpr Signature kSignatures[] = {
    // Executables and other compiled formats.
    {"application/wasm", [](Bytes b) { return starts(b, "\0asm\x01\0\0\0"sv); }},
    {"application/x-executable", [](Bytes b) { return starts(b, "\x7F" "ELF"); }},
    // 0xCAFEBABE starts both Java classes and universal Mach-O files; the
    // next word is the class version (45 and up) or the small number of
    // architectures.
    {"application/java", [](Bytes b) { return starts(b, "\xCA\xFE\xBA\xBE") && be32(b, 4).value_or(0) >= 45; }},
    {"application/x-mach-binary",
     [](Bytes b) {
       // Java is tried first, so a 0xCAFEBABE file whose next word is 45 or more is already Java.
       // Here a universal binary effectively covers 1 to 44. The other four magics are
       // single-architecture Mach-O files, 32-bit and 64-bit, in either byte order.
       return (starts(b, "\xCA\xFE\xBA\xBE") && be32(b, 4).value_or(0) > 0) || starts(b, "\xFE\xED\xFA\xCE") ||
              starts(b, "\xFE\xED\xFA\xCF") || starts(b, "\xCE\xFA\xED\xFE") || starts(b, "\xCF\xFA\xED\xFE");
     }},
    {"application/vnd.microsoft.portable-executable", [](Bytes b) { return starts(b, "MZ"); }},
    {"application/vnd.android.dex", [](Bytes b) { return starts(b, "dex\n") && at(b, 7, "\0"sv); }},
    {"application/vnd.android.dey", [](Bytes b) { return starts(b, "dey\n") && at(b, 7, "\0"sv); }},
    {"application/x-llvm", [](Bytes b) { return starts(b, "BC\xC0\xDE"); }},
    {"application/x-lua-bytecode", [](Bytes b) { return starts(b, "\x1BLua"); }},
    {"application/x-shockwave-flash",
     [](Bytes b) {
       // A signature letter, "WS", then a version byte from 1 to 60. b.size() > 3 keeps the read
       // of b[3] in range.
       return (starts(b, "FWS") || starts(b, "CWS") || starts(b, "ZWS")) && b.size() > 3 && b[3] >= 1 && b[3] <= 60;
     }},
    {"application/x-google-chrome-extension", [](Bytes b) { return starts(b, "Cr24"); }},

    // E-books.
    {"application/epub+zip", [](Bytes b) { return zip_mimetype(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) { return at(b, 60, "BOOKMOBI"); }},

    // Images.
    {"image/jpeg", [](Bytes b) { return starts(b, "\xFF\xD8\xFF"); }},
    {"image/jp2", [](Bytes b) { return starts(b, "\0\0\0\x0C" "jP  \r\n\x87\n"sv); }},
    {"image/png", [](Bytes b) { return starts(b, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes b) { return starts(b, "GIF87a") || starts(b, "GIF89a"); }},
    {"image/webp", [](Bytes b) { return riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes b) { return starts(b, "II*\0"sv) && at(b, 8, "CR"); }},
    {"image/tiff", [](Bytes b) { return starts(b, "II*\0"sv) || starts(b, "MM\0*"sv); }},
    // "BM" alone is too common in text; the header's reserved words are zero.
    {"image/bmp", [](Bytes b) { return starts(b, "BM") && at(b, 6, "\0\0\0\0"sv) && b.size() >= 26; }},
    {"image/vnd.ms-photo", [](Bytes b) { return starts(b, "II\xBC"); }},
    {"image/vnd.adobe.photoshop", [](Bytes b) { return starts(b, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes b) { return starts(b, "\0\0\x01\0"sv) && le16(b, 4).value_or(0) > 0; }},
    {"image/avif", [](Bytes b) { return brand_in(b, {"avif", "avis"}); }},
    {"image/heif",
     [](Bytes b) { return brand_in(b, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}); }},
    {"image/jxl",
     [](Bytes b) { return starts(b, "\xFF\x0A") || starts(b, "\0\0\0\x0C" "JXL \r\n\x87\n"sv); }},

    // Video.
    {"video/mp4",
     [](Bytes b) {
       // Only the major brand at offset 8 is compared, so an MP4 whose major brand is not listed
       // is missed.
       return brand_in(b, {"mp41", "mp42", "isom", "iso2", "iso4", "iso5", "iso6", "avc1", "dash", "mmp4", "MSNV"});
     }},
    {"video/x-m4v", [](Bytes b) { return brand_in(b, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/quicktime",
     [](Bytes b) { return brand_in(b, {"qt  "}) || at(b, 4, "moov") || at(b, 4, "mdat"); }},
    {"video/3gpp", [](Bytes b) { return ftyp_brand(b).substr(0, 3) == "3gp"; }},
    {"video/3gpp2", [](Bytes b) { return ftyp_brand(b).substr(0, 3) == "3g2"; }},
    {"video/webm", [](Bytes b) { return ebml_doctype(b, "webm"); }},
    {"video/x-matroska", [](Bytes b) { return ebml_doctype(b, "matroska"); }},
    {"video/x-msvideo", [](Bytes b) { return riff(b, "AVI "); }},
    {"video/x-ms-wmv", [](Bytes b) { return starts(b, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"); }},
    {"video/mpeg", [](Bytes b) { return starts(b, "\0\0\x01\xBA"sv) || starts(b, "\0\0\x01\xB3"sv); }},
    {"video/x-flv", [](Bytes b) { return starts(b, "FLV\x01"); }},
    {"video/ogg", [](Bytes b) { return ogg_stream(b, "\x80theora"); }},

    // Audio.
    {"audio/midi", [](Bytes b) { return starts(b, "MThd"); }},
    {"audio/mpeg",
     [](Bytes b) { return starts(b, "ID3") || starts(b, "\xFF\xFB") || starts(b, "\xFF\xF3") || starts(b, "\xFF\xF2"); }},
    {"audio/aac", [](Bytes b) { return starts(b, "\xFF\xF1") || starts(b, "\xFF\xF9"); }},
    {"audio/mp4", [](Bytes b) { return brand_in(b, {"M4A ", "M4B ", "M4P "}); }},
    {"audio/opus", [](Bytes b) { return ogg_stream(b, "OpusHead"); }},
    {"audio/ogg", [](Bytes b) { return starts(b, "OggS"); }},
    {"audio/x-flac", [](Bytes b) { return starts(b, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) { return riff(b, "WAVE"); }},
    {"audio/amr", [](Bytes b) { return starts(b, "#!AMR\n"); }},
    {"audio/x-aiff", [](Bytes b) { return starts(b, "FORM") && (at(b, 8, "AIFF") || at(b, 8, "AIFC")); }},
    {"audio/x-dsf", [](Bytes b) { return starts(b, "DSD "); }},
    {"audio/x-ape", [](Bytes b) { return starts(b, "MAC "); }},

    // Fonts.
    {"font/woff", [](Bytes b) { return starts(b, "wOFF"); }},
    {"font/woff2", [](Bytes b) { return starts(b, "wOF2"); }},
    {"font/ttf", [](Bytes b) { return starts(b, "\0\x01\0\0\0"sv) || starts(b, "true"); }},
    {"font/otf", [](Bytes b) { return starts(b, "OTTO"); }},
    {"font/collection", [](Bytes b) { return starts(b, "ttcf"); }},
    {"application/vnd.ms-fontobject",
     [](Bytes b) {
       // Embedded OpenType needs "LP" at offset 34 and one of three version words at offset 8.
       return at(b, 34, "LP") &&
              (at(b, 8, "\0\0\x01\0"sv) || at(b, 8, "\x01\0\x02\0"sv) || at(b, 8, "\x02\0\x02\0"sv));
     }},

    // Office documents.
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](Bytes b) { return zip_entry_prefix(b, "word/"); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](Bytes b) { return zip_entry_prefix(b, "xl/"); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](Bytes b) { return zip_entry_prefix(b, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.presentation"); }},
    // Compound files hold old Word, Excel and PowerPoint documents alike;
    // telling them apart needs the directory, which a sniffer does not read.
    {"application/x-ole-storage", [](Bytes b) { return starts(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    {"application/rtf", [](Bytes b) { return starts(b, "{\\rtf"); }},
    {"application/pdf", [](Bytes b) { return starts(b, "%PDF-"); }},
    {"application/postscript", [](Bytes b) { return starts(b, "%!PS"); }},

    // Archives.
    {"application/zip",
     [](Bytes b) { return starts(b, "PK\x03\x04") || starts(b, "PK\x05\x06") || starts(b, "PK\x07\x08"); }},
    {"application/x-tar", [](Bytes b) { return at(b, 257, "ustar"); }},
    {"application/vnd.rar",
     [](Bytes b) { return starts(b, "Rar!\x1A\x07\0"sv) || starts(b, "Rar!\x1A\x07\x01\0"sv); }},
    {"application/gzip", [](Bytes b) { return starts(b, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes b) { return starts(b, "BZh") && b.size() > 3 && b[3] >= '1' && b[3] <= '9'; }},
    {"application/x-7z-compressed", [](Bytes b) { return starts(b, "7z\xBC\xAF\x27\x1C"); }},
    {"application/x-xz", [](Bytes b) { return starts(b, "\xFD" "7zXZ\0"sv); }},
    {"application/zstd", [](Bytes b) { return starts(b, "\x28\xB5\x2F\xFD"); }},
    {"application/x-lz4", [](Bytes b) { return starts(b, "\x04\x22\x4D\x18"); }},
    {"application/x-lzip", [](Bytes b) { return starts(b, "LZIP"); }},
    {"application/x-compress", [](Bytes b) { return starts(b, "\x1F\x9D") || starts(b, "\x1F\xA0"); }},
    {"application/vnd.debian.binary-package", [](Bytes b) { return starts(b, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", [](Bytes b) { return starts(b, "!<arch>\n"); }},
    {"application/x-rpm", [](Bytes b) { return starts(b, "\xED\xAB\xEE\xDB"); }},
    {"application/vnd.ms-cab-compressed", [](Bytes b) { return starts(b, "MSCF\0\0\0\0"sv); }},
    {"application/x-cpio",
     [](Bytes b) { return starts(b, "070707") || starts(b, "070701") || starts(b, "070702") || starts(b, "\xC7\x71"); }},
    {"application/vnd.sqlite3", [](Bytes b) { return starts(b, "SQLite format 3\0"sv); }},
    {"application/x-iso9660-image", [](Bytes b) { return at(b, 0x8001, "CD001"); }},

    // Text.
    {"text/html", html},
    {"text/xml", xml},
    {"text/x-shellscript", shell_script},
};

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> content) {
  // The signatures are tried in table order. Empty content matches none, since every test needs at
  // least one byte, and so gives no type.
  for (const Signature& s : kSignatures) {
    if (s.match(content)) return s.type;
  }
  // No signature matched. mime_type_from_sniff then falls back to the extension table or the
  // default type.
  return std::nullopt;
}

}  // namespace kerangka
