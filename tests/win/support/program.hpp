#pragma once
// The real program under test, and reading its windows from another process.
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace wintest {

// The file named by the environment variable `name`, a path of the build
// machine (which Wine's drive Z: holds), as a Windows path.
inline std::wstring build_file(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
  if (length == 0 || length >= 4096) return {};
  std::wstring path(buffer, length);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path.front() == L'\\' ? L"Z:" + path : path;
}

// The program named by VELTARO_PROGRAM.
inline std::wstring program_under_test() { return build_file(L"VELTARO_PROGRAM"); }

// The first top-level window of process `pid` with class `window_class` (any
// when empty) and title `title`, waited for up to `wait`.
inline HWND wait_for_window(DWORD pid, const std::wstring& window_class, const std::wstring& title,
                            std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  struct Search {
    DWORD pid;
    const std::wstring& window_class;
    const std::wstring& title;
    HWND found = nullptr;
  } search{pid, window_class, title};
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  for (;;) {
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t text[256] = {};
          wchar_t name[256] = {};
          ::GetWindowTextW(window, text, 256);
          ::GetClassNameW(window, name, 256);
          if (owner != s.pid || s.title != text || (!s.window_class.empty() && s.window_class != name)) return TRUE;
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || ::GetTickCount64() >= deadline) return search.found;
    ::Sleep(20);
  }
}

// The class and text of every child control of `window`, in order.
inline std::vector<std::pair<std::wstring, std::wstring>> controls_of(HWND window) {
  std::vector<std::pair<std::wstring, std::wstring>> controls;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[256] = {};
        ::GetClassNameW(child, name, 256);
        const auto length = ::SendMessageW(child, WM_GETTEXTLENGTH, 0, 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::SendMessageW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
        reinterpret_cast<std::vector<std::pair<std::wstring, std::wstring>>*>(data)->emplace_back(name, text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// Presses and releases a key as the user would, into the foreground window.
inline void press_key(WORD key) {
  INPUT inputs[2]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace wintest
