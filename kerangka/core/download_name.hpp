#pragma once
// Where a download is saved: a free name in the download folder, so that no
// existing file is ever overwritten.
#include <functional>
#include <string>
#include <string_view>

namespace kerangka::detail {

// The server's suggested name reduced to a plain file name (no folders, not
// "." or ".."); "download" when nothing usable is left.
std::string plain_file_name(std::string_view suggested);

// `folder`/`name` when no such file exists, else the first free of
// "stem (1).ext", "stem (2).ext", ... (a leading dot does not start the
// extension).
std::string unique_file_path(std::string_view folder, std::string_view name,
                             const std::function<bool(const std::string&)>& exists);

}  // namespace kerangka::detail
