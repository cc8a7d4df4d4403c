// Runs for the whole test session (tests/win/wine-session starts it), so that
// Wine's desktop process and services stay up between the tests. Without a
// program of the user's left, Wine ends them, and the next program to make a
// window waits about ten seconds for them to start again.
#include <windows.h>

#include <cstdio>

int main() {
  // A window brings the desktop process up and keeps this process on it.
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"veltaro test session", 0, 0, 0, 0, 0, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  std::puts(window != nullptr ? "ready" : "no window");
  std::fflush(stdout);
  // Until the session ends (wineserver -k).
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}
