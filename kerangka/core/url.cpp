/*
 * Parses an absolute address into a Url. Its normalised text is written once into `href_`, and
 * each part is recorded as a span (begin, size) into that string, so the accessors return views
 * without copying. Input flows through control-character stripping, then the lower-cased scheme,
 * then an authority (userinfo, host and port) when one is present, then the path, query and
 * fragment. Each part is written in its normalised form: special-scheme hosts are decoded,
 * lower-cased and rewritten as dotted IPv4, and bracketed IPv6 hosts are compressed. Every parse
 * failure yields nullopt, and text without a scheme is never resolved against a base.
 */
#include "kerangka/url.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace kerangka {

namespace {

constexpr std::string_view kHexUpper = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit; any byte that is not 0 to 9 or a to f is computed as if it were A to F.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 or above 0x7E are in every set, including C0Control. Each later set reuses an
// earlier one through recursion and adds its own bytes.
constexpr bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// One bit per set for every byte, so that the hot loops test a table.
constexpr std::array<std::uint8_t, 256> kEncodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned set = 0; set <= static_cast<unsigned>(EncodeSet::Userinfo); ++set) {
      if (in_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(set))) table[c] |= std::uint8_t(1u << set);
    }
  }
  return table;
}();

bool must_encode(char ch, EncodeSet set) {
  return (kEncodeTable[byte_of(ch)] >> static_cast<unsigned>(set)) & 1u;
}

// Unchanged bytes are copied in bulk runs, and each encoded byte becomes "%" plus two uppercase
// hex digits. Under Path, "a b" becomes "a%20b".
void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  std::size_t run = 0;  // start of the run of bytes that stay as they are
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!must_encode(in[i], set)) continue;
    out.append(in.data() + run, i - run);
    const unsigned char c = byte_of(in[i]);
    const char escape[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 0x0F]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

// The first byte of `text` that is one of `chars`, or npos. One vectorised
// search per wanted byte beats find_first_of, which searches `chars` once
// per byte of `text`.
template <std::size_t N>
std::size_t find_any(std::string_view text, const char (&chars)[N]) {
  // Each search only scans the text before the best match so far, so later searches cover less. N
  // - 1 leaves out the terminating NUL of the literal.
  std::size_t first = std::string_view::npos;
  for (std::size_t k = 0; k + 1 < N; ++k) {
    const std::size_t at = text.substr(0, first).find(chars[k]);
    if (at != std::string_view::npos) first = at;
  }
  return first;
}

// Only "%" followed by two hex digits is decoded, so "%zz" and a trailing "%4" are kept as
// written. Decoded bytes are not decoded again, so "%2541" gives "%41".
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

bool is_forbidden_host_char(char ch) {
  switch (ch) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain also refuses "%", C0 controls and DEL. append_special_host applies this after decoding,
// so an encoded byte cannot slip past it.
bool is_forbidden_domain_char(char ch) {
  const unsigned char c = byte_of(ch);
  return is_forbidden_host_char(ch) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- IPv4 ------------------------------------------------------------------

// One dotted part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : in) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too big whatever follows
  }
  return value;
}

// Always yields at least one part, and empty parts are kept: "a..b" gives {"a", "", "b"}, and "a."
// gives {"a", ""}.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Whether the host is meant as an IPv4 address (its last label is a number).
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // one trailing dot is allowed
  if (host.empty()) return false;
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// ---- IPv6 ------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
  // `address` holds the eight 16-bit pieces. `compress` is the piece index where "::" stood, or -1
  // when there was none.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  auto eof = [&] { return p >= in.size(); };

  // A leading ":" must be followed by a second one, so ":1::" is refused.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    // A ":" at the start of a piece is the second half of "::", because the first half was
    // consumed after the previous piece. A second "::" is refused.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A "." after hex digits means an embedded IPv4 tail. The cursor steps back to read those
    // digits again in decimal, and the tail needs two free pieces, so piece must be at most 6.
    if (!eof() && at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (!eof()) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          const int digit = at(p) - '0';
          if (part == -1) {
            part = digit;
          } else if (part == 0) {
            return std::nullopt;
          } else {
            part = part * 10 + digit;
          }
          if (part > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    // A ":" must be followed by another piece or by ":". A trailing single ":" as in "1:" is
    // refused, and so is any other byte.
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    static constexpr std::string_view kHexLower = "0123456789abcdef";
    const unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    // Leading zero nibbles are dropped; shift 0 always prints, so a zero piece still shows as "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (v >> shift) & 0xF;
      if (nibble || started || shift == 0) {
        out.push_back(kHexLower[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- Hosts -----------------------------------------------------------------

// Each appends the host in its normalised form to `out`; false when the text
// is not a host.
bool append_ipv6_host(std::string& out, std::string_view raw) {
  // Callers pass `raw` starting with "[", and the brackets are removed before parsing.
  if (raw.size() < 2 || raw.back() != ']') return false;
  auto ipv6 = parse_ipv6(raw.substr(1, raw.size() - 2));
  if (!ipv6) return false;
  out += *ipv6;
  return true;
}

// Decoding happens before the checks, so "%2F", which decodes to "/", is refused. Any byte of 0x80
// or above is refused as well. On failure, part of the host may already be in `out`, and parse_url
// then returns nullopt.
bool append_special_host(std::string& out, std::string_view raw, bool is_file) {
  if (!raw.empty() && raw.front() == '[') return append_ipv6_host(out, raw);
  std::string decoded;
  if (raw.find('%') != std::string_view::npos) {
    decoded = percent_decode(raw);
    raw = decoded;
  }
  const std::size_t start = out.size();
  out.append(raw);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (byte_of(out[i]) >= 0x80 || is_forbidden_domain_char(out[i])) return false;
    out[i] = to_lower(out[i]);
  }
  const std::string_view host = std::string_view(out).substr(start);
  // An empty host is accepted only for file addresses.
  if (host.empty()) return is_file;
  if (ends_in_number(host)) {
    auto ipv4 = parse_ipv4(host);
    if (!ipv4) return false;
    out.resize(start);
    out += *ipv4;
  } else if (is_file && host == "localhost") {
    out.resize(start);
  }
  return true;
}

// Opaque hosts keep their case and are not decoded; only controls and bytes above 0x7E are
// percent-encoded.
bool append_opaque_host(std::string& out, std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') return append_ipv6_host(out, raw);
  for (char c : raw) {
    if (is_forbidden_host_char(c)) return false;
  }
  append_encoded(out, raw, EncodeSet::C0Control);
  return true;
}

// ---- Paths -----------------------------------------------------------------

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// The percent-encoded forms match in either case, so "%2E" and ".%2e" count as dots.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Appends the path to `out`. `in` is everything after the host (or after
// "scheme:" without one) up to "?" or "#"; it begins with a separator or is
// empty. "." segments vanish and ".." removes the segment before it.
void append_path(std::string& out, std::string_view in, bool special) {
  const std::size_t base = out.size();
  if (in.empty()) {
    if (special) out.push_back('/');
    return;
  }
  auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  std::size_t start = 1;  // the first separator only opens the path
  while (true) {
    std::size_t end = start;
    while (end < in.size() && !is_separator(in[end])) ++end;
    const std::string_view segment = in.substr(start, end - start);
    const bool last = end >= in.size();
    if (is_double_dot(segment)) {
      // Only a "/" at or after `base` may be cut, so ".." can never remove the scheme or host.
      // "/.." therefore leaves just "/".
      const std::size_t slash = out.rfind('/');
      if (slash != std::string::npos && slash >= base) out.resize(slash);
      if (last) out.push_back('/');
    } else if (is_single_dot(segment)) {
      if (last) out.push_back('/');
    } else {
      out.push_back('/');
      append_encoded(out, segment, EncodeSet::Path);
    }
    if (last) break;
    start = end + 1;
  }
}

}  // namespace

// Fills a Url part by part; each append records where its part stands.
class UrlBuilder {
 public:
  Url url;

  Url::Span append(std::string_view text) {
    Url::Span s{static_cast<std::uint32_t>(url.href_.size()), static_cast<std::uint32_t>(text.size())};
    url.href_ += text;
    return s;
  }
  // mark() opens an empty span at the current end, and close() sizes it to cover everything
  // appended since. Text inserted earlier in `href_` must be followed by a manual shift of
  // `begin`.
  Url::Span mark() const { return {static_cast<std::uint32_t>(url.href_.size()), 0}; }
  void close(Url::Span& s) const {
    s.size = static_cast<std::uint32_t>(url.href_.size()) - s.begin;
  }
};

// Only these schemes have a default port; parse_url drops an explicit port that equals it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return part(host_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return part(query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return part(fragment_);
}

std::string Url::origin() const {
  if (!has_host_ || scheme() == "file" || part(host_).empty()) return "null";
  std::string out(scheme());
  out += "://";
  out += host_with_port();
  return out;
}

std::string Url::host_with_port() const {
  if (!has_host_) return {};
  std::string out(part(host_));
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go
  // wherever they are.
  while (!text.empty() && byte_of(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && byte_of(text.back()) <= 0x20) text.remove_suffix(1);
  std::string stripped;
  std::string_view input = text;
  // A copy is made only when a tab or newline is present; otherwise `input` views the caller's
  // text.
  if (find_any(text, "\t\n\r") != std::string_view::npos) {
    stripped.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
    }
    input = stripped;
  }
  // Percent-encoding can turn one byte into three, so the input is capped at a quarter of the
  // 32-bit range to keep every span offset in range.
  if (input.size() > 0xFFFFFFF0u / 4) return std::nullopt;  // offsets are 32-bit

  // Scheme.
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) ||
                                  input[colon] == '+' || input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;

  UrlBuilder b;
  Url& url = b.url;
  url.href_.reserve(input.size() + 8);
  url.scheme_ = b.mark();
  url.href_.append(input.substr(0, colon));
  // At this point `href_` holds only the scheme, so only the scheme is lower-cased.
  for (char& c : url.href_) c = to_lower(c);
  b.close(url.scheme_);
  b.append(":");
  url.special_ = is_special_scheme(url.scheme());
  const bool is_file = url.scheme() == "file";

  std::string_view rest = input.substr(colon + 1);
  // The first "?" or "#" ends the path; a "#" before any "?" leaves no query.
  const std::size_t rest_end = find_any(rest, "?#");
  std::string_view before_query = rest.substr(0, rest_end);
  auto is_separator = [&](char c) { return c == '/' || (url.special_ && c == '\\'); };
  auto split_authority = [&](std::string_view from, std::string_view& auth, std::string_view& path) {
    std::size_t end = 0;
    while (end < from.size() && !is_separator(from[end])) ++end;
    auth = from.substr(0, end);
    path = from.substr(end);
  };

  // Authority, when there is one. Special schemes take any number of
  // slashes before it; a file address always has a (possibly empty) host.
  std::string_view path_text;
  std::string file_path;  // "file:x" reads as "file:///x"
  std::string_view authority;
  bool has_authority = false;
  if (url.special_ && !is_file) {
    std::size_t i = 0;
    while (i < before_query.size() && is_separator(before_query[i])) ++i;
    split_authority(before_query.substr(i), authority, path_text);
    has_authority = true;
  } else if (before_query.size() >= 2 && is_separator(before_query[0]) && is_separator(before_query[1])) {
    split_authority(before_query.substr(2), authority, path_text);
    has_authority = true;
  } else if (is_file) {
    has_authority = true;
    path_text = before_query;
    if (path_text.empty() || !is_separator(path_text.front())) {
      file_path = "/" + std::string(path_text);
      path_text = file_path;
    }
  } else {
    path_text = before_query;
  }
  if (has_authority) {
    std::string_view host_port = authority;
    std::string_view userinfo;
    bool has_userinfo = false;
    // The last "@" splits the userinfo, so in "a@b@h" the userinfo is "a@b", and its inner "@" is
    // written as "%40".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      userinfo = authority.substr(0, at);
      host_port = authority.substr(at + 1);
      has_userinfo = true;
    }
    if (is_file && has_userinfo) return std::nullopt;

    std::string_view host_text = host_port;
    std::optional<std::string_view> port_text;
    // Inside brackets a ":" belongs to the address, so a port may only follow "]", as in
    // "[::1]:8080".
    if (!host_port.empty() && host_port.front() == '[') {
      const std::size_t close = host_port.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host_text = host_port.substr(0, close + 1);
      const std::string_view after = host_port.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port_text = after.substr(1);
      }
    } else if (const std::size_t c = host_port.find(':'); c != std::string_view::npos) {
      host_text = host_port.substr(0, c);
      port_text = host_port.substr(c + 1);
    }
    if (is_file && port_text) return std::nullopt;

    std::optional<std::uint16_t> port;
    if (port_text && !port_text->empty()) {
      std::uint32_t value = 0;
      for (char c : *port_text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
      }
      port = static_cast<std::uint16_t>(value);
      if (default_port(url.scheme()) == port) port.reset();
    }

    b.append("//");
    if (has_userinfo) {
      const std::size_t c = userinfo.find(':');
      const std::string_view user = userinfo.substr(0, c);
      const std::string_view pass = c == std::string_view::npos ? std::string_view() : userinfo.substr(c + 1);
      // "user:" writes only "user@", and a userinfo of ":" writes nothing at all.
      if (!user.empty() || !pass.empty()) {
        url.username_ = b.mark();
        append_encoded(url.href_, user, EncodeSet::Userinfo);
        b.close(url.username_);
        if (!pass.empty()) {
          b.append(":");
          url.password_ = b.mark();
          append_encoded(url.href_, pass, EncodeSet::Userinfo);
          b.close(url.password_);
        }
        b.append("@");
      }
    }
    url.has_host_ = true;
    url.host_ = b.mark();
    const bool host_ok = url.special_ ? append_special_host(url.href_, host_text, is_file)
                                      : append_opaque_host(url.href_, host_text);
    if (!host_ok) return std::nullopt;
    b.close(url.host_);
    if (url.host_.size == 0 && (has_userinfo || port_text)) return std::nullopt;
    if (port) {
      // Eight bytes hold the at most five digits of a 16-bit port.
      char digits[8];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *port);
      (void)ec;
      b.append(":");
      b.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    url.port_ = port;
  }

  // Path.
  url.path_ = b.mark();
  // A path with no authority and no leading "/" is opaque, as in "mailto:a@b". Only controls and
  // bytes above 0x7E are encoded, and its dots are kept.
  if (!has_authority && !path_text.empty() && !is_separator(path_text.front())) {
    url.opaque_path_ = true;
    append_encoded(url.href_, path_text, EncodeSet::C0Control);
  } else {
    append_path(url.href_, path_text, url.special_);
    // For "foo:/.//x" the dot is removed and the path would read "//x". The "/." is put back in
    // front of the path and the span moves past it, so path() still returns "//x".
    if (!url.has_host_ && std::string_view(url.href_).substr(url.path_.begin, 2) == "//") {
      // Keeps "//" at the start of a hostless path from reading as a host.
      url.href_.insert(url.path_.begin, "/.");
      url.path_.begin += 2;
    }
  }
  b.close(url.path_);

  // Query and fragment.
  std::string_view tail = rest_end == std::string_view::npos ? std::string_view() : rest.substr(rest_end);
  // The query runs up to the first "#". Special schemes also encode "'".
  if (!tail.empty() && tail.front() == '?') {
    const std::size_t hash = tail.find('#');
    const std::string_view q = tail.substr(1, hash == std::string_view::npos ? tail.npos : hash - 1);
    b.append("?");
    url.has_query_ = true;
    url.query_ = b.mark();
    append_encoded(url.href_, q, url.special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
    b.close(url.query_);
    tail = hash == std::string_view::npos ? std::string_view() : tail.substr(hash);
  }
  // The fragment is everything after the first "#", including any further "#".
  if (!tail.empty() && tail.front() == '#') {
    b.append("#");
    url.has_fragment_ = true;
    url.fragment_ = b.mark();
    append_encoded(url.href_, tail.substr(1), EncodeSet::Fragment);
    b.close(url.fragment_);
  }
  return std::move(b.url);
}

}  // namespace kerangka
