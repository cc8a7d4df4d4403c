#pragma once
// The `accept` attribute of a page's file input, read for a file chooser's
// filter.
#include <string>
#include <string_view>
#include <vector>

namespace kerangka::detail {

struct AcceptList {
  std::vector<std::string> mime_types;  // ASCII lower case: "image/*", "text/csv"
  std::vector<std::string> extensions;  // ASCII lower case, with the dot: ".xlsx"

  bool empty() const { return mime_types.empty() && extensions.empty(); }
};

// Comma-separated tokens, trimmed and ASCII lower-cased, as the HTML standard
// reads them: a token that starts with "." is an extension, "audio/*",
// "video/*", "image/*" or a MIME type without parameters is a MIME type, and
// anything else is ignored. Repeats are dropped and the order is kept. At most
// 64 entries of at most 128 bytes each are read.
AcceptList parse_accept_list(std::string_view accept);

// True when both name the same MIME types, in any order.
bool same_mime_types(std::vector<std::string> a, std::vector<std::string> b);

// The filter's name in the chooser: "Berkas yang diterima (*.xlsx, image/*)";
// a long list is cut with "…".
std::string accept_filter_name(const AcceptList& list);

// A file-name pattern for an extension that ignores ASCII case:
// ".xlsx" → "*.[xX][lL][sS][xX]".
std::string extension_pattern(std::string_view extension);

}  // namespace kerangka::detail
