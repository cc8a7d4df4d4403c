// What a process is started with: its working directory and its arguments.
#include <windows.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "kerangka/backend.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

std::string current_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  // The folder may change between the calls; a few rounds settle it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) {
      return windows::narrow(std::wstring_view(buffer.data(), length));
    }
    buffer.resize(length);  // the size it needs, terminator included
  }
  return {};
}

// Split by the C runtime's rules, which is how the C runtime of any program
// (this one's own argv included) reads the same command line.
std::vector<std::string> process_arguments() {
  const wchar_t* line = ::GetCommandLineW();
  const std::wstring_view wide = line != nullptr ? std::wstring_view(line) : std::wstring_view();
  std::vector<std::string> args;
  for (const std::u16string& arg : detail::split_command_line(std::u16string(wide.begin(), wide.end()))) {
    args.push_back(detail::utf16_to_utf8_lossy(arg));
  }
  return args;
}

}  // namespace kerangka::platform
