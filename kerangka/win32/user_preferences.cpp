/*
 * Reads three settings from the user's Windows profile, each falling back quietly when it is
 * unavailable: the locale name of the interface language, the apps' light-or-dark preference, and
 * known folder paths with trailing backslashes trimmed.
 */
#include "user_preferences.hpp"

#include <shlobj.h>

#include "holders.hpp"

namespace kerangka::win32 {

std::wstring user_interface_language() {
  constexpr int kLongest = 32;
  wchar_t name[kLongest + 1] = {};
  const LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  const int length = ::LCIDToLocaleName(locale, name, kLongest + 1, LOCALE_ALLOW_NEUTRAL_NAMES);
  // The returned length counts the terminator. "en-US" returns 6 and keeps 5 characters; a failure
  // returns 0 and gives an empty string.
  return length > 1 ? std::wstring(name, static_cast<std::size_t>(length - 1)) : std::wstring();
}

// The setting Windows keeps for apps (0: dark); light when it is not there.
bool prefers_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // A missing value or any failure to read it counts as light.
  return status == ERROR_SUCCESS && light == 0;
}

std::optional<std::wstring> known_folder(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
  const CoTaskText owned(path);  // freed even when the call failed
  if (FAILED(result) || path == nullptr || path[0] == L'\0') return std::nullopt;
  std::wstring text(path);
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

}  // namespace kerangka::win32
