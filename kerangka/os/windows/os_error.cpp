/*
 * Turns a Windows error code into a UTF-8 report line: the system's message for it, trimmed of
 * trailing line breaks and spaces, with the number appended.
 */
#include "os_error.hpp"

#include "handles.hpp"
#include "wide_text.hpp"

namespace kerangka::platform::windows {

std::string os_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalMemory<wchar_t> owned(buffer);
  // A failed lookup leaves buffer null, which gives an empty message and so "Unknown error".
  std::wstring_view message(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  // System messages end in a line break; the report goes on after them.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string text = message.empty() ? std::string("Unknown error") : narrow(message);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace kerangka::platform::windows
