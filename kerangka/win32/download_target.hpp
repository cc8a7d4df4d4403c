#pragma once
// Where a download is saved: a file name of the download's own in the
// user's download folder that names no existing entry.
#include <optional>
#include <string>
#include <string_view>

namespace kerangka::win32 {

// `suggested` reduced to a file name Windows takes as it is: no folders, no
// control characters, none of < > : " / \ | ? * (a colon would name a stream
// of another file), no trailing dots or spaces, and no device name (CON,
// NUL, COM1, ...).
std::string windows_file_name(std::string_view suggested);

// The first of `name`, "stem (1).ext", "stem (2).ext", ... in `folder` that
// names no existing entry and was not handed out before in this process;
// nothing when none is free.
std::optional<std::wstring> free_download_path(const std::wstring& folder, std::string_view name);

}  // namespace kerangka::win32
