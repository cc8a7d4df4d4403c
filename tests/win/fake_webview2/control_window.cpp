/*
 * Makes and serves the hidden control window. control_procedure takes each WM_COPYDATA carrying
 * the protocol tag, runs its bytes as one command through execute, and sends the answer back by
 * WM_COPYDATA to the window whose handle came in wParam. ensure_control_window registers the class
 * and makes the window once, and makes it again only after it has been destroyed.
 */
#include "control_window.hpp"

#include <windows.h>

#include <string>

#include "commands.hpp"
#include "message_loop.hpp"
#include "protocol.hpp"

namespace fake_webview2 {

namespace {

LRESULT CALLBACK control_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, wparam, lparam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  // A message with another tag, or longer than protocol::kMaxMessage, is refused with FALSE, and
  // nothing runs.
  if (data == nullptr || data->dwData != protocol::kCopyDataTag || data->cbData > protocol::kMaxMessage) return FALSE;
  // Built from exactly cbData bytes, so the sender need not add a terminating null.
  const std::string command(static_cast<const char*>(data->lpData), data->cbData);
  const std::string answer = execute(command);
  const auto reply_to = reinterpret_cast<HWND>(wparam);
  if (reply_to != nullptr && ::IsWindow(reply_to)) {
    COPYDATASTRUCT reply{protocol::kCopyDataTag, static_cast<DWORD>(answer.size()),
                         const_cast<char*>(answer.data())};
    // The reply waits at most 10 seconds and gives up on a hung window; its result is ignored, and
    // TRUE is returned either way.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(reply_to, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&reply),
                          SMTO_ABORTIFHUNG, 10'000, &result);
  }
  return TRUE;
}

std::wstring channel_name() {
  wchar_t name[256];
  // A missing name, or one too long for the 256-character buffer, falls back to the default
  // channel.
  const DWORD length = ::GetEnvironmentVariableW(L"FAKE_WEBVIEW2_CHANNEL", name, 256);
  if (length == 0 || length >= 256) return protocol::kDefaultChannel;
  return std::wstring(name, length);
}

}  // namespace

void ensure_control_window() {
  static HWND window = nullptr;
  // Made again if the thread that owned it has ended.
  if (window != nullptr && ::IsWindow(window)) return;
  register_window_class(protocol::kControlClass, control_procedure);
  // A popup that is never shown: found by FindWindowW, absent from the
  // taskbar.
  window = ::CreateWindowExW(WS_EX_TOOLWINDOW, protocol::kControlClass, channel_name().c_str(), WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, this_module(), nullptr);
}

}  // namespace fake_webview2
