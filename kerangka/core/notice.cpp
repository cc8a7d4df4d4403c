/*
 * Encodes and decodes the notice payload that carries a working directory and an argument list.
 * build_notice_payload repairs each piece to valid UTF-8 and joins the pieces with zero bytes.
 * parse_notice reverses this for NOTICE_KIND, or for OLDER_NOTICE_KIND cuts the payload at its
 * first zero byte and splits it on '|'. Any other kind yields no notice.
 */
#include "kerangka/notice.hpp"

#include "kerangka/single_instance.hpp"
#include "utf8_lossy.hpp"

namespace kerangka {

namespace {

// Always returns at least one piece: an empty text gives one empty string, and a trailing
// separator gives a trailing empty piece, so "a|b|" split on '|' gives "a", "b" and "".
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

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  const std::string valid = detail::utf8_lossy(text);
  out.insert(out.end(), valid.begin(), valid.end());
}

}  // namespace

// The cwd comes first and each argument follows one zero byte, so cwd "/x" with args "a" and "b"
// gives "/x\0a\0b". With no arguments there is no zero byte at all.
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
        // For the older kind, everything from the first zero byte onward is dropped before
        // splitting.
        payload = payload.first(i);
        break;
      }
    }
  } else {
    return std::nullopt;
  }
  // The separators are ASCII, which never occurs inside a multi-byte
  // sequence, so splitting after decoding gives the same pieces as before.
  std::vector<std::string> pieces = split(detail::utf8_lossy(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())), separator);
  Notice notice;
  // front() is safe because split never returns an empty vector; an empty payload gives an empty
  // cwd and no args.
  notice.cwd = std::move(pieces.front());
  notice.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return notice;
}

std::optional<Notice> parse_notice(std::uint64_t kind, const std::uint8_t* data, std::size_t size) {
  // A null pointer is read as an empty payload, whatever size says.
  if (data == nullptr) return parse_notice(kind, std::span<const std::uint8_t>{});
  return parse_notice(kind, std::span<const std::uint8_t>(data, size));
}

}  // namespace kerangka
