// Single instance on Windows: a named mutex and a hidden notice window, both
// named from the application identifier ("<identifier>-sim" for the mutex,
// class "<identifier>-sic" and title "<identifier>-siw" for the window).
//
// The running copy owns the mutex and the window; a later copy finds the
// window with FindWindowW and hands it its notice as WM_COPYDATA. The window
// belongs to the thread that created it (the loop thread), so notices arrive
// there, one at a time, whenever that thread takes messages.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handles.hpp"
#include "kerangka/backend.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

namespace {

struct Names {
  std::wstring mutex;
  std::wstring window_class;
  std::wstring window_title;
};

Names names_for(const std::string& identifier) {
  const std::wstring base = windows::widen(identifier);
  return Names{base + L"-sim", base + L"-sic", base + L"-siw"};
}

// The notice window keeps its own copy of the handler in GWLP_USERDATA from
// WM_CREATE until WM_DESTROY. It is created with the address of an owner of
// that copy, from which WM_CREATE takes it over, so the copy is freed exactly
// once whether or not the window ever got as far as WM_CREATE.
using HandlerOwner = std::unique_ptr<NoticeHandler>;

LRESULT CALLBACK notice_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      auto* owner = static_cast<HandlerOwner*>(create->lpCreateParams);
      if (owner != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner->release()));
      return 0;
    }
    case WM_DESTROY: {
      delete reinterpret_cast<NoticeHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    }
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      const auto* handler = reinterpret_cast<const NoticeHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (data == nullptr || handler == nullptr || !*handler) return 1;
      std::vector<std::uint8_t> payload;
      if (data->lpData != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
        payload.assign(bytes, bytes + data->cbData);
      }
      // A copy, since the handler may end the server and so destroy this
      // window and the handler it keeps.
      const NoticeHandler call = *handler;
      try {
        call(static_cast<std::uint64_t>(data->dwData), std::move(payload));
      } catch (...) {
        // A failing handler must not unwind through the window procedure;
        // the sender is answered all the same.
      }
      return 1;
    }
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

class WindowInstanceServer final : public InstanceServer {
 public:
  WindowInstanceServer(windows::UniqueHandle mutex, HWND window) : mutex_(std::move(mutex)), window_(window) {}

  // On the thread that created the window, which alone can destroy it.
  ~WindowInstanceServer() override {
    if (mutex_) {
      ::ReleaseMutex(mutex_.get());
      mutex_.reset();
    }
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  WindowInstanceServer(const WindowInstanceServer&) = delete;
  WindowInstanceServer& operator=(const WindowInstanceServer&) = delete;

 private:
  windows::UniqueHandle mutex_;
  HWND window_;
};

}  // namespace

std::unique_ptr<InstanceServer> try_become_primary(const std::string& identifier, NoticeHandler on_notice) {
  const Names names = names_for(identifier);

  // Any outcome but "it exists already" makes this copy the running one,
  // also when no handle came back: a copy that cannot make the mutex still runs.
  ::SetLastError(ERROR_SUCCESS);
  windows::UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = 0;
  window_class.lpfnWndProc = &notice_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = names.window_class.c_str();
  // Fails harmlessly when this process registered the class before.
  ::RegisterClassExW(&window_class);

  // Layered, transparent to the mouse, never activated and kept out of the
  // taskbar; top-level, so that FindWindowW finds it.
  constexpr DWORD kExtendedStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW;
  static_assert(kExtendedStyle == 0x080800A0);
  HandlerOwner handler = std::make_unique<NoticeHandler>(std::move(on_notice));
  const HWND window = ::CreateWindowExW(kExtendedStyle, names.window_class.c_str(), names.window_title.c_str(), 0, 0,
                                        0, 0, 0, nullptr, nullptr, instance, &handler);
  if (window != nullptr) ::SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));

  return std::make_unique<WindowInstanceServer>(std::move(mutex), window);
}

SendOutcome try_send_notice(const std::string& identifier, std::uint64_t kind, std::span<const std::uint8_t> payload,
                            std::chrono::milliseconds timeout) {
  const Names names = names_for(identifier);
  const HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  if (window == nullptr) return SendOutcome::NotFound;

  // The running copy brings its window forward when it handles the notice;
  // Windows lets it only when this copy, which the user just started, allows it.
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (process_id != 0) ::AllowSetForegroundWindow(process_id);

  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(kind);
  data.cbData = static_cast<DWORD>(payload.size());  // the low 32 bits
  data.lpData = const_cast<std::uint8_t*>(payload.data());
  const auto wait = static_cast<UINT>(
      std::clamp<long long>(timeout.count(), 0, std::numeric_limits<UINT>::max()));
  // A refusal or a time-out ends the sender the same way as an answer, so the
  // result is not looked at.
  ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, wait, nullptr);
  return SendOutcome::Sent;
}

}  // namespace kerangka::platform
