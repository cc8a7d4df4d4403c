#pragma once
// The text that the fake runtime speaks: its log lines, the commands of its
// control channel and their answers. Shared by the fake, its driver and the
// tests (header only, no Windows header).
//
// A line is words separated by single spaces. A word is either a bare name
// (`raise`, `ok`, a method name, or a field whose value is absent) or a field
// `name=value`. Values are percent-encoded: each byte that is a space, a
// control character, '%' or not ASCII is written as %XX, so a value never
// holds a space or a line end and any bytes survive.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_webview2::protocol {

inline std::string encode(std::string_view value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline std::string decode(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);  // a stray '%' is kept as it is
    }
  }
  return out;
}

// " name=value", the value encoded: appended to a line.
inline std::string field(std::string_view name, std::string_view value) {
  std::string out = " ";
  out.append(name);
  out.push_back('=');
  out += encode(value);
  return out;
}

// One line, read: its bare words and its fields, in order, values decoded.
struct Line {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> fields;

  // The first value of field `name`, if the line has one.
  std::optional<std::string> get(std::string_view name) const {
    for (const auto& [key, value] : fields) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
  // Every value of field `name`, in order.
  std::vector<std::string> all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields) {
      if (key == name) values.push_back(value);
    }
    return values;
  }
  std::string word(std::size_t index) const { return index < words.size() ? words[index] : std::string(); }
};

inline Line parse(std::string_view text) {
  Line line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!word.empty()) {
      const std::size_t equals = word.find('=');
      if (equals == std::string_view::npos) {
        line.words.emplace_back(word);
      } else {
        line.fields.emplace_back(std::string(word.substr(0, equals)), decode(word.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return line;
}

// The control channel: WM_COPYDATA carries a command (or, back to the
// sender's window, an answer) as UTF-8 text with this tag in dwData.
inline constexpr unsigned long kCopyDataTag = 0x46574232;  // "FWB2"
// The largest command or answer either side reads.
inline constexpr std::size_t kMaxMessage = std::size_t{64} << 20;
// The control window's class; its title is the channel's name.
inline constexpr wchar_t kControlClass[] = L"FakeWebView2Control";
inline constexpr wchar_t kDefaultChannel[] = L"fake-webview2";

}  // namespace fake_webview2::protocol
