/*
 * Reads an accept attribute into lower-case file extensions and MIME types. It also names a file
 * filter from the result, compares MIME type lists without regard to case, order or repeats, and
 * turns an extension into a case-insensitive glob. parse_accept_list bounds its input by the
 * number of entries and the length of each token, and accept_filter_name and extension_pattern
 * work on what it produces.
 */
#include "accept_list.hpp"

#include <algorithm>

namespace kerangka::detail {

namespace {

// Reading stops after 64 accepted entries, and a token longer than 128 bytes is dropped. The
// filter name lists only the first five entries.
constexpr std::size_t kMaxEntries = 64;
constexpr std::size_t kMaxTokenBytes = 128;
constexpr std::size_t kNamedEntries = 5;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

bool is_mime_type(std::string_view token) {
  if (token == "audio/*" || token == "video/*" || token == "image/*") return true;
  const auto slash = token.find('/');
  if (slash == std::string_view::npos) return false;
  const auto type = token.substr(0, slash);
  const auto subtype = token.substr(slash + 1);
  return is_token(type) && is_token(subtype) && type.find('*') == std::string_view::npos &&
         subtype.find('*') == std::string_view::npos;
}

// Anything a file name can end with, short of separators, pattern characters
// and control characters.
bool is_extension(std::string_view token) {
  // There must be a dot followed by at least one more character, so "." alone is refused.
  if (token.size() < 2 || token.front() != '.') return false;
  return std::none_of(token.begin() + 1, token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || is_ascii_space(c) ||
           std::string_view("/\\*?[]").find(c) != std::string_view::npos;
  });
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

AcceptList parse_accept_list(std::string_view accept) {
  AcceptList list;
  std::size_t entries = 0;
  // Only accepted tokens count toward the cap, and a duplicate counts even though it is not added
  // again.
  while (!accept.empty() && entries < kMaxEntries) {
    const auto comma = accept.find(',');
    std::string_view token = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    while (!token.empty() && is_ascii_space(token.front())) token.remove_prefix(1);
    while (!token.empty() && is_ascii_space(token.back())) token.remove_suffix(1);
    if (token.empty() || token.size() > kMaxTokenBytes) continue;
    std::string lower(token);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    // A token that starts with a dot is only ever tried as an extension; if it is not a valid one
    // it is dropped, not tried as a MIME type.
    if (lower.front() == '.') {
      if (!is_extension(lower)) continue;
      add_once(list.extensions, std::move(lower));
      ++entries;
    } else if (is_mime_type(lower)) {
      add_once(list.mime_types, std::move(lower));
      ++entries;
    }
  }
  return list;
}

// The lists are taken by value so that lowering, sorting and removing duplicates leave the
// caller's lists alone. Example: {"Image/PNG", "image/png"} equals {"image/png"}.
bool same_mime_types(std::vector<std::string> a, std::vector<std::string> b) {
  for (auto* list : {&a, &b}) {
    for (auto& type : *list) std::transform(type.begin(), type.end(), type.begin(), ascii_lower);
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return a == b;
}

std::string accept_filter_name(const AcceptList& list) {
  std::vector<std::string> shown;
  for (const auto& extension : list.extensions) shown.push_back("*" + extension);
  for (const auto& type : list.mime_types) shown.push_back(type);
  std::string name = "Berkas yang diterima (";
  for (std::size_t i = 0; i < shown.size() && i < kNamedEntries; ++i) {
    if (i > 0) name += ", ";
    name += shown[i];
  }
  if (shown.size() > kNamedEntries) name += ", …";
  name += ")";
  return name;
}

// Each ASCII letter becomes a bracket holding both of its cases, and every other character stays
// as it is. Example: ".Jpg" gives "*.[jJ][pP][gG]".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*";
  for (char c : extension) {
    const char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'z') {
      pattern += '[';
      pattern += lower;
      pattern += static_cast<char>(lower - 'a' + 'A');
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace kerangka::detail
