/*
 * Runs the Windows event loop on the thread that makes the engine. open() makes the task window,
 * start() enters COM, and run() pumps messages until WM_QUIT arrives or quit() ends it, then
 * closes the task queue. Tasks handed to post() travel through that queue, and the first one,
 * queued by run(), tells the host the loop is ready. create_window makes one top-level window at a
 * time, gives its container to the view provider and attaches the view. wait_until pumps messages
 * inside a handler until a condition holds or time runs out.
 */
#include "engine.hpp"

#include <string>
#include <utility>

#include "native_icon.hpp"
#include "shell_hosts.hpp"
#include "top_window.hpp"
#include "webview2_provider.hpp"

namespace kerangka::win32 {

namespace {

// Static initialisation runs on the main thread, before main.
const DWORD main_thread_id = ::GetCurrentThreadId();

}  // namespace

// Compares against the id taken during static initialisation, so the answer does not depend on
// which thread made an engine.
bool on_main_thread() { return ::GetCurrentThreadId() == main_thread_id; }

// Records the constructing thread as the loop thread; create_engine_with constructs only on the
// main thread, so the two agree.
Win32Engine::Win32Engine(backend::Host& host, std::unique_ptr<ViewProvider> views)
    : host_(host), views_(std::move(views)), thread_id_(::GetCurrentThreadId()) {}

Win32Engine::~Win32Engine() = default;

Result<void> Win32Engine::open() {
  if (!tasks_.open()) return make_error(ErrorKind::Runtime, "the event loop's task window could not be created");
  return ok();
}

std::string Win32Engine::local_origin() const { return std::string(kLocalOrigin); }

// Nothing to connect to (the window station is there from the start): only
// COM, which the windows need, is entered here.
Result<void> Win32Engine::start() {
  // A second start() keeps the apartment already entered instead of entering COM again.
  if (!com_) com_.emplace();
  return ok();
}

int Win32Engine::run() {
  // Queued before the first GetMessageW, so on_loop_ready runs from inside the loop once it is
  // pumping.
  tasks_.post([this] { host_.on_loop_ready(); });
  // quit_requested_ is checked only between messages, so a quit() made inside a handler ends the
  // loop after that handler returns.
  while (!quit_requested_) {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT, -1 on failure and nonzero for any other message.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      exit_code_ = 0;  // WM_QUIT, whatever its code
      break;
    }
    // On failure the loop ends with whatever exit_code_ holds: 0 unless quit() set it.
    if (got == -1) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  tasks_.close();
  return exit_code_;
}

// Takes effect after the message being handled; the wake-up lets a
// GetMessageW that a sent message interrupted return.
void Win32Engine::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  tasks_.wake();
}

bool Win32Engine::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

bool Win32Engine::on_loop_thread() const { return ::GetCurrentThreadId() == thread_id_; }

Result<std::shared_ptr<backend::NativeWindow>> Win32Engine::create_window(const backend::WindowSpec& wanted) {
  if (!on_loop_thread()) return make_error(ErrorKind::Runtime, "windows can only be created on the main thread");
  // Refuses a nested call from a handler that runs while a window is still being made.
  if (making_window_) {
    return make_error(ErrorKind::Runtime, "a window cannot be created while another one is being created");
  }
  making_window_ = true;
  // Clears making_window_ on every return below, whether an error or success.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{making_window_};

  // The provider is prepared before the icon and window exist, so its failure leaves nothing to
  // tear down.
  if (auto ready = views_->prepare(); !ready) return ready.error();
  std::optional<UniqueIcon> icon;
  if (wanted.icon) {
    auto made = make_native_icon(*wanted.icon);
    if (!made) return made.error();
    icon = std::move(*made);
  }
  auto window = TopWindow::create(*this, wanted, std::move(icon));
  if (!window) return window.error();
  auto view = views_->create(ViewSite{*this, **window, (*window)->container(), wanted});
  if (!view) {
    (*window)->destroy_unannounced();
    return view.error();
  }
  (*window)->attach_view(std::move(*view));
  return std::static_pointer_cast<backend::NativeWindow>(*window);
}

Result<void> Win32Engine::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                     std::string_view what) {
  std::optional<WPARAM> quit_code;
  // The deadline is checked only when the queue is empty, so even a zero timeout dispatches every
  // message already waiting.
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  Result<void> result = ok();
  while (!done()) {
    MSG message;
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is held back instead of ending this nested wait; a later WM_QUIT replaces the kept
      // code.
      if (message.message == WM_QUIT) {
        quit_code = message.wParam;
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      continue;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) {
      result = make_error(ErrorKind::Runtime, "timed out waiting for " + std::string(what));
      break;
    }
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
  // Posted again on success and on time-out alike, so the outer run() loop ends once this wait
  // returns.
  if (quit_code) ::PostQuitMessage(static_cast<int>(*quit_code));
  return result;
}

Result<std::unique_ptr<backend::Engine>> create_engine_with(backend::Host& host, std::unique_ptr<ViewProvider> views) {
  // Checked here too, since create_engine_with can be called directly.
  if (!on_main_thread()) return make_error(ErrorKind::Runtime, "the event loop can only be created on the main thread");
  auto engine = std::make_unique<Win32Engine>(host, std::move(views));
  if (auto opened = engine->open(); !opened) return opened.error();
  return std::unique_ptr<backend::Engine>(std::move(engine));
}

}  // namespace kerangka::win32

namespace kerangka::backend {

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options, Host& host) {
  if (!win32::on_main_thread()) {
    return make_error(ErrorKind::Runtime, "the event loop can only be created on the main thread");
  }
  return win32::create_engine_with(host, win32::make_webview2_provider(options.identifier));
}

}  // namespace kerangka::backend
