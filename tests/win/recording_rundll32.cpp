// Stands in for rundll32 in the spawn test: writes how it was started into
// the file named by VELTARO_RECORD_FILE (inherited from the process that
// started it), one "key=value" line each, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "child_process.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

std::string pointer(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(handle));
  return text;
}

}  // namespace

int wmain() {
  const std::wstring target = variable(L"VELTARO_RECORD_FILE");
  if (target.empty()) return 2;

  STARTUPINFOW startup{};
  ::GetStartupInfoW(&startup);
  wchar_t folder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, folder);

  std::string record;
  record += "command_line=" + wintest::narrow(::GetCommandLineW()) + "\n";
  record += "folder=" + wintest::narrow(folder) + "\n";
  record += "uses_std_handles=" + std::to_string((startup.dwFlags & STARTF_USESTDHANDLES) != 0) + "\n";
  record += "stdin=" + pointer(::GetStdHandle(STD_INPUT_HANDLE)) + "\n";
  record += "stdout=" + pointer(::GetStdHandle(STD_OUTPUT_HANDLE)) + "\n";
  record += "stderr=" + pointer(::GetStdHandle(STD_ERROR_HANDLE)) + "\n";
  record += "mark=" + wintest::narrow(variable(L"VELTARO_RECORD_MARK")) + "\n";

  // Written whole under another name and then renamed, so the test never
  // reads half a record.
  const std::wstring partial = target + L".partial";
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!ok || written != record.size()) return 4;
  return ::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
