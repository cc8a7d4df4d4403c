#include "kerangka/notice.hpp"

#include "kerangka/single_instance.hpp"

namespace kerangka {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at `i`, or the length of its
// maximal invalid prefix negated (at least 1), so that one U+FFFD replaces it.
std::ptrdiff_t sequence_at(std::span<const std::uint8_t> s, std::size_t i) {
  const std::uint8_t b = s[i];
  if (b < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // no overlong forms
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k, ++n) {
    if (i + n >= s.size()) return -static_cast<std::ptrdiff_t>(n);
    const std::uint8_t c = s[i + n];
    const bool fits = k == 0 ? (c >= lo && c <= hi) : is_continuation(c);
    if (!fits) return -static_cast<std::ptrdiff_t>(n);
  }
  return static_cast<std::ptrdiff_t>(n);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  const std::string valid = utf8_lossy(bytes_of(text));
  out.insert(out.end(), valid.begin(), valid.end());
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::vector<std::uint8_t> build_notice_payload(std::string_view cwd, const std::vector<std::string>& args) {
  std::vector<std::uint8_t> out;
  append(out, cwd);
  for (const std::string& arg : args) {
    out.push_back(0x00);
    append(out, arg);
  }
  return out;
}

std::optional<Notice> parse_notice(std::uint64_t kind, std::span<const std::uint8_t> payload) {
  char separator;
  if (kind == NOTICE_KIND) {
    separator = '\0';
  } else if (kind == OLDER_NOTICE_KIND) {
    separator = '|';
    for (std::size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] == 0x00) {
        payload = payload.first(i);
        break;
      }
    }
  } else {
    return std::nullopt;
  }
  // The separators are ASCII, which never occurs inside a multi-byte
  // sequence, so splitting after decoding gives the same pieces as before.
  std::vector<std::string> pieces = split(utf8_lossy(payload), separator);
  Notice notice;
  notice.cwd = std::move(pieces.front());
  notice.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return notice;
}

std::optional<Notice> parse_notice(std::uint64_t kind, const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return parse_notice(kind, std::span<const std::uint8_t>{});
  return parse_notice(kind, std::span<const std::uint8_t>(data, size));
}

}  // namespace kerangka
