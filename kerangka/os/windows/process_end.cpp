// Ending the process: the failure report followed by a fail-fast request, and
// the orderly exit with a code.
#include <windows.h>

#include <cstdio>
#include <string>

#include "handles.hpp"
#include "kerangka/backend.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

namespace {

// Static initialisation runs on the main thread, before main.
const DWORD main_thread_id = ::GetCurrentThreadId();

constexpr unsigned kFastFailFatalAppExit = 7;  // FAST_FAIL_FATAL_APP_EXIT

// GetThreadDescription exists from Windows 10 1607 on, and mingw-w64 does not
// declare it.
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);

std::string current_thread_name() {
  if (::GetCurrentThreadId() == main_thread_id) return "main";
  static const GetThreadDescriptionFunction get_description =
      windows::system_function<GetThreadDescriptionFunction>(::GetModuleHandleW(L"kernel32.dll"),
                                                             "GetThreadDescription");
  if (get_description != nullptr) {
    wchar_t* description = nullptr;
    if (SUCCEEDED(get_description(::GetCurrentThread(), &description))) {
      const windows::LocalMemory<wchar_t> owned(description);
      if (description != nullptr && description[0] != L'\0') return windows::narrow(description);
    }
  }
  return "<unnamed>";
}

// Straight to the handle, so the bytes are written as they are (the C
// runtime's text mode would turn each line feed into CR LF); a console gets
// the text as UTF-16 so that it shows every character.
void write_to_standard_error(const std::string& text) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode)) {
    const std::wstring wide = windows::widen(text);
    DWORD written = 0;
    ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteFile(error, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

// mingw-w64 has no __fastfail: the interrupt it stands for ends the process
// at once with STATUS_STACK_BUFFER_OVERRUN (0xC0000409), without running
// handlers, destructors or DLL detach code.
[[noreturn]] void fail_fast(unsigned code) {
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  __builtin_unreachable();
}

}  // namespace

void fatal(std::string_view message, SourceLocation where) {
  std::fflush(stdout);
  write_to_standard_error("thread '" + current_thread_name() + "' panicked at " + where.file_name() + ":" +
                          std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                          std::string(message) + "\n");
  fail_fast(kFastFailFatalAppExit);
}

void exit_process(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace kerangka::platform
