// Semantic Versioning 2.0.0. The parser is strict: no surrounding spaces, no
// "v" prefix, no leading zeros in numbers, every identifier non-empty.
#include "kerangka/semver.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace kerangka {

namespace {

// Only ASCII 0 to 9 count as digits; no locale is consulted.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Quoted for an error text; bytes that would not print are shown in hex.
std::string describe(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[u >> 4] + kHex[u & 0xf] + "'";
}

Error semver_error(std::string message) { return make_error(ErrorKind::Semver, std::move(message)); }

// Reads the decimal number at the start of `digits` (all digits, non-empty).
std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Walks `text_` with one cursor, `pos_`, that each step moves forward. A step returns an Error, or
// nullopt once it has consumed its part, so run() can stop at the first failure.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // The order is fixed: three dotted numbers, then an optional "-" section, then an optional "+"
  // section. For "1.2.3-rc.1+b5" this gives major 1, minor 2, patch 3, pre {"rc", 1} and build
  // {"b5"}.
  Result<Version> run() {
    if (text_.empty()) return semver_error("empty string, expected a semver version");
    Version v;
    if (auto e = number(v.major, "major version number")) return *e;
    if (auto e = dot("major version number")) return *e;
    if (auto e = number(v.minor, "minor version number")) return *e;
    if (auto e = dot("minor version number")) return *e;
    if (auto e = number(v.patch, "patch version number")) return *e;
    if (at_end()) return v;
    if (peek() == '-') {
      ++pos_;
      if (auto e = prerelease(v.pre)) return *e;
      if (at_end()) return v;
    }
    if (peek() == '+') {
      ++pos_;
      if (auto e = build(v.build)) return *e;
      if (at_end()) return v;
    }
    // Pre-release and build parsing stop only at "+" or the end.
    return semver_error("unexpected character " + describe(peek()) + " after patch version number");
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Reads the longest run of digits. peek() on an empty run is in bounds, because the end was
  // ruled out first. "0" is accepted while "01" is refused.
  std::optional<Error> number(std::uint64_t& out, std::string_view what) {
    if (at_end()) return semver_error("unexpected end of input while parsing " + std::string(what));
    std::size_t start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) {
      return semver_error("unexpected character " + describe(peek()) + " while parsing " + std::string(what));
    }
    if (digits.size() > 1 && digits[0] == '0') return semver_error("invalid leading zero in " + std::string(what));
    auto value = to_u64(digits);
    if (!value) return semver_error("value of " + std::string(what) + " does not fit in 64 bits");
    out = *value;
    return std::nullopt;
  }

  std::optional<Error> dot(std::string_view after) {
    if (at_end()) return semver_error("unexpected end of input after " + std::string(after));
    if (peek() != '.') return semver_error("unexpected character " + describe(peek()) + " after " + std::string(after));
    ++pos_;
    return std::nullopt;
  }

  // Reads identifiers separated by "." until "+" or the end. `where` names
  // the section for error texts.
  template <class OnIdentifier>
  std::optional<Error> identifiers(std::string_view where, OnIdentifier on_identifier) {
    while (true) {
      std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) ++pos_;
      std::string_view ident = text_.substr(start, pos_ - start);
      bool stop = at_end() || peek() == '+' || peek() == '.';
      if (!stop) return semver_error("unexpected character " + describe(peek()) + " in " + std::string(where));
      if (ident.empty()) return semver_error("empty identifier segment in " + std::string(where));
      if (auto e = on_identifier(ident)) return e;
      // Only a "." leads to another identifier. Neither "+" nor the end is consumed here, so run()
      // can see "+".
      if (at_end() || peek() == '+') return std::nullopt;
      ++pos_;  // the "."
    }
  }

  // An identifier made only of digits becomes a number. Any other identifier, "-" included, stays
  // text, so "0a" is kept as a string while "01" is refused.
  std::optional<Error> prerelease(std::vector<PrereleaseIdentifier>& out) {
    return identifiers("pre-release", [&](std::string_view ident) -> std::optional<Error> {
      bool numeric = true;
      for (char c : ident) numeric = numeric && is_digit(c);
      if (!numeric) {
        out.emplace_back(std::string(ident));
        return std::nullopt;
      }
      if (ident.size() > 1 && ident[0] == '0') return semver_error("invalid leading zero in pre-release identifier");
      auto value = to_u64(ident);
      if (!value) return semver_error("value of pre-release identifier does not fit in 64 bits");
      out.emplace_back(*value);
      return std::nullopt;
    });
  }

  // Build identifiers are kept as text with no leading-zero rule, so "001" stays "001".
  std::optional<Error> build(std::vector<std::string>& out) {
    // A second "+" is not an identifier character and is refused as such.
    auto e = identifiers("build metadata", [&](std::string_view ident) -> std::optional<Error> {
      out.emplace_back(ident);
      return std::nullopt;
    });
    if (!e && !at_end()) return semver_error("unexpected character " + describe(peek()) + " in build metadata");
    return e;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Two numbers compare by value, so 2 ranks below 11, while the strings "11" and "2" would compare
// the other way.
std::strong_ordering compare_identifier(const PrereleaseIdentifier& a, const PrereleaseIdentifier& b) {
  const auto* an = std::get_if<std::uint64_t>(&a);
  const auto* bn = std::get_if<std::uint64_t>(&b);
  if (an && bn) return *an <=> *bn;
  // Numeric identifiers always have lower precedence than alphanumeric ones.
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  // ASCII order, byte by byte.
  return std::get<std::string>(a).compare(std::get<std::string>(b)) <=> 0;
}

}  // namespace

// Each call uses a fresh Parser, so nothing is shared between calls.
Result<Version> parse_version(std::string_view text) { return Parser(text).run(); }

// Numeric pre-release identifiers print in decimal. Since leading zeros were refused, a parsed
// text such as "1.2.3-rc.1+b.5" comes back unchanged.
std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) {
    out += i == 0 ? '-' : '.';
    if (const auto* n = std::get_if<std::uint64_t>(&pre[i])) {
      out += std::to_string(*n);
    } else {
      out += std::get<std::string>(pre[i]);
    }
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    out += i == 0 ? '+' : '.';
    out += build[i];
  }
  return out;
}

// Build metadata is not compared, so "1.0.0+a" and "1.0.0+b" have equal precedence.
std::strong_ordering Version::precedence(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (pre.empty() && other.pre.empty()) return std::strong_ordering::equal;
  if (pre.empty()) return std::strong_ordering::greater;
  if (other.pre.empty()) return std::strong_ordering::less;
  std::size_t n = std::min(pre.size(), other.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(pre[i], other.pre[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so "1.0.0-alpha" is below
  // "1.0.0-alpha.1".
  return pre.size() <=> other.pre.size();
}

}  // namespace kerangka
