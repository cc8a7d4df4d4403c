#pragma once
// What a download is called: a plain file name from the server's suggestion,
// and the numbered variants tried in turn until one is free.
#include <cstddef>
#include <string>
#include <string_view>

namespace kerangka::detail {

// The longest file name (in bytes) the usual Linux file systems accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The server's suggested name reduced to a plain file name (no folders, no
// control characters, not "." or ".."); "download" when nothing usable is left.
std::string plain_file_name(std::string_view suggested);

// The name of try `n` for a free name: `name` itself for 0, else
// "stem (n).ext" (a leading dot does not start the extension). A name longer
// than `limit` bytes loses whole UTF-8 characters from the end of its stem,
// so that the extension survives; an extension too long to leave room for a
// stem is cut along with the rest.
std::string numbered_file_name(std::string_view name, unsigned n, std::size_t limit = kMaxFileNameBytes);

}  // namespace kerangka::detail
