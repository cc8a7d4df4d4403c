#pragma once
// What the web view takes from the user's Windows settings.
#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace kerangka::win32 {

// The locale name of the user's default user-interface language (at most 32
// characters, neutral names allowed); empty when it cannot be had.
std::wstring user_interface_language();

// Whether the user's apps follow the dark theme.
bool prefers_dark_theme();

// The path of a known folder of the user, without a trailing backslash.
std::optional<std::wstring> known_folder(REFKNOWNFOLDERID folder);

}  // namespace kerangka::win32
