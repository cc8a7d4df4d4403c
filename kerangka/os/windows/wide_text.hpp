#pragma once
// UTF-8 texts of the shell to the wide texts of Windows and back. wchar_t is
// a UTF-16 code unit on Windows.
#include <string>
#include <string_view>

#include "utf16.hpp"

namespace kerangka::platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring widen(std::string_view utf8) {
  const std::u16string text = detail::utf8_to_utf16_lossy(utf8);
  return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view wide) {
  return detail::utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
}

}  // namespace kerangka::platform::windows
