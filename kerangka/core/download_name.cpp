#include "download_name.hpp"

#include "kerangka/utf8.hpp"

namespace kerangka::detail {

namespace {

// The longest prefix of `text` of at most `size` bytes that ends between
// two characters (a byte that is not valid UTF-8 counts as one).
std::string_view utf8_prefix(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    utf8::next_scalar(text, pos);
    if (pos > size) break;
    end = pos;
  }
  return text.substr(0, end);
}

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.push_back(c);
  }
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

std::string numbered_file_name(std::string_view name, unsigned n, std::size_t limit) {
  const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  const auto dot = name.find_last_of('.');
  std::string_view stem = name;
  std::string_view ext;
  if (dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  // Room for at least one whole character of the stem, or the extension goes
  // the way of the stem.
  constexpr std::size_t kLongestCharacter = 4;
  if (number.size() + ext.size() + kLongestCharacter > limit) {
    stem = name;
    ext = {};
  }
  const std::size_t room = limit > number.size() + ext.size() ? limit - number.size() - ext.size() : 0;
  std::string result(utf8_prefix(stem, room));
  result += number;
  result += ext;
  return result;
}

}  // namespace kerangka::detail
