#pragma once
// The user's folders by the XDG base-directory rules, and the program's
// private folders and files in them.
//
// A variable that is empty or not an absolute path is ignored, HOME
// included; without an absolute HOME the home folder is the password
// database's. Nothing is ever placed relative to the working folder.
#include <optional>
#include <string>
#include <string_view>

#include "kerangka/result.hpp"

namespace kerangka::gtk {

// The rules on given values ("" for a variable that is not set).
std::optional<std::string> pick_home(std::string_view home_variable, std::string_view passwd_home);
std::optional<std::string> pick_base_dir(std::string_view variable, const std::optional<std::string>& home,
                                         std::string_view under_home);

// The same on this process's environment and password database entry.
std::optional<std::string> user_home();
// `variable` (e.g. "XDG_DATA_HOME") or `under_home` (".local/share") in the home.
std::optional<std::string> user_base_dir(const char* variable, std::string_view under_home);

// `<base>/<name>` as a folder of this user's alone: made with mode 0700 (its
// missing parents too), or an existing one of ours narrowed to 0700. A link
// there is never followed, and a folder of another user is never used: both
// are refused with an error naming the path.
Result<std::string> private_folder(const std::string& base, const std::string& name);

// `<folder>/<name>` as a regular file of this user's alone: made empty with
// mode 0600 when missing, narrowed to 0600 when wider. Links and other kinds
// of file are refused as for folders.
Result<void> private_file(const std::string& folder, const std::string& name);

}  // namespace kerangka::gtk
