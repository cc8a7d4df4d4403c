/*
 * Runs, once per process, the ';'-separated setup commands a test puts in FAKE_WEBVIEW2_SETUP,
 * handing each trimmed, non-empty command to execute.
 */
#include "startup.hpp"

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "text.hpp"

namespace fake_webview2 {

void ensure_started() {
  static std::once_flag once;
  // call_once makes any other first caller wait until the setup has run, so no caller proceeds on
  // a half-set-up fake.
  std::call_once(once, [] {
    std::wstring setup(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"FAKE_WEBVIEW2_SETUP", setup.data(), 32768);
    // A result of 0 means the variable is unset or empty. A result of 32768 or more is the size
    // the value would need, so a value that does not fit is skipped rather than read in part.
    if (length == 0 || length >= 32768) return;
    const std::string commands = utf8(std::wstring_view(setup.data(), length));
    std::size_t start = 0;
    while (start < commands.size()) {
      std::size_t end = commands.find(';', start);
      if (end == std::string::npos) end = commands.size();
      // Example: "a; b ;;c" gives "a", "b" and "c". The empty piece between the two ';' is trimmed
      // to nothing and skipped.
      std::string_view command = std::string_view(commands).substr(start, end - start);
      while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
      while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
      if (!command.empty()) execute(command);
      start = end + 1;
    }
  });
}

}  // namespace fake_webview2
