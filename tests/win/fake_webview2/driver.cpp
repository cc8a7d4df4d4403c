// Sends one command to a fake WebView2 runtime in another process and
// prints its answer, for tests written in Python or shell:
//
//   fake_webview2_driver [--channel NAME] [--wait MS] COMMAND [WORD|NAME=VALUE]...
//
// Each argument is one word of the command; a "NAME=VALUE" argument is a
// field whose value is given plain (the driver encodes it). --channel names
// the fake's control window (FAKE_WEBVIEW2_CHANNEL of the program under
// test; the fake's default otherwise); --wait bounds how long to look for it
// (default 0: one look). The answer goes to standard output as UTF-8.
// Exit code: 0 for an "ok" answer, 1 for an "error" answer, 2 when the
// window is not found or the command cannot be sent, 3 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "protocol.hpp"

namespace {

namespace protocol = fake_webview2::protocol;

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::optional<std::string> answer;

LRESULT CALLBACK reply_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data != nullptr && data->dwData == protocol::kCopyDataTag && data->cbData <= protocol::kMaxMessage) {
      answer.emplace(static_cast<const char*>(data->lpData), data->cbData);
      return TRUE;
    }
    return FALSE;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

int usage() {
  std::fputs("usage: fake_webview2_driver [--channel NAME] [--wait MS] COMMAND [WORD|NAME=VALUE]...\n", stderr);
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring channel = protocol::kDefaultChannel;
  DWORD wait_ms = 0;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    if (std::wcscmp(argv[first], L"--channel") == 0) {
      channel = argv[first + 1];
    } else if (std::wcscmp(argv[first], L"--wait") == 0) {
      wait_ms = static_cast<DWORD>(std::wcstoul(argv[first + 1], nullptr, 10));
    } else {
      break;
    }
  }
  if (first >= argc) return usage();

  std::string command;
  for (int i = first; i < argc; ++i) {
    const std::string word = utf8(argv[i]);
    if (!command.empty()) command.push_back(' ');
    const std::size_t equals = word.find('=');
    command += equals == std::string::npos ? protocol::encode(word)
                                           : word.substr(0, equals) + "=" + protocol::encode(word.substr(equals + 1));
  }

  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  HWND control = nullptr;
  for (;;) {
    control = ::FindWindowW(protocol::kControlClass, channel.c_str());
    if (control != nullptr || ::GetTickCount64() >= deadline) break;
    ::Sleep(20);
  }
  if (control == nullptr) {
    std::fprintf(stderr, "fake_webview2_driver: no control window \"%ls\"\n", channel.c_str());
    return 2;
  }

  // The fake sends its answer to this window while the command is being sent.
  WNDCLASSEXW reply_class{};
  reply_class.cbSize = sizeof reply_class;
  reply_class.lpfnWndProc = reply_procedure;
  reply_class.hInstance = ::GetModuleHandleW(nullptr);
  reply_class.lpszClassName = L"FakeWebView2DriverReply";
  ::RegisterClassExW(&reply_class);
  const HWND reply = ::CreateWindowExW(0, reply_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       reply_class.hInstance, nullptr);
  if (reply == nullptr) {
    std::fprintf(stderr, "fake_webview2_driver: no reply window (error %lu)\n", ::GetLastError());
    return 2;
  }
  COPYDATASTRUCT data{protocol::kCopyDataTag, static_cast<DWORD>(command.size()), command.data()};
  DWORD_PTR result = 0;
  // Bounded: a raised event waits for the host's deferrals.
  const LRESULT sent = ::SendMessageTimeoutW(control, WM_COPYDATA, reinterpret_cast<WPARAM>(reply),
                                             reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 60'000, &result);
  ::DestroyWindow(reply);
  if (sent == 0 || result != TRUE || !answer) {
    std::fprintf(stderr, "fake_webview2_driver: the command was not answered (error %lu)\n", ::GetLastError());
    return 2;
  }
  std::fwrite(answer->data(), 1, answer->size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return answer->rfind("ok", 0) == 0 ? 0 : 1;
}
