#pragma once
// The Windows engine: the loop thread's message loop, tasks queued to it, and
// top-level windows whose containers a provider fills (the WebView2 host in
// the program).
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "holders.hpp"
#include "kerangka/backend.hpp"
#include "task_queue.hpp"
#include "view_host.hpp"

namespace kerangka::win32 {

class Win32Engine final : public backend::Engine {
 public:
  Win32Engine(backend::Host& host, std::unique_ptr<ViewProvider> views);
  ~Win32Engine() override;
  Win32Engine(const Win32Engine&) = delete;
  Win32Engine& operator=(const Win32Engine&) = delete;

  // Makes the task window; fails (Runtime) when it cannot be made.
  Result<void> open();

  std::string local_origin() const override;
  Result<void> start() override;
  int run() override;
  void quit(int code) override;
  bool post(std::function<void()> task) override;
  bool on_loop_thread() const override;
  Result<std::shared_ptr<backend::NativeWindow>> create_window(const backend::WindowSpec& wanted) override;

  backend::Host& host() { return host_; }

  // Pumps the loop thread's messages until `done` holds, for at most
  // `timeout`. A WM_QUIT met meanwhile is kept and posted again at the end,
  // so the loop ends once the wait is over. Fails (Runtime) on time-out,
  // naming `what`.
  Result<void> wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                          std::string_view what);

 private:
  // COM for the windows and their web views, entered by start(), which a
  // second copy of the program never reaches. Declared first, so that it is
  // left last.
  std::optional<ComApartment> com_;
  backend::Host& host_;
  std::unique_ptr<ViewProvider> views_;
  TaskQueue tasks_;
  DWORD thread_id_;
  int exit_code_ = 0;
  bool quit_requested_ = false;
  bool making_window_ = false;
};

// Whether the caller runs on the process's main thread.
bool on_main_thread();

// An engine whose windows `views` fills. create_engine gives the WebView2
// provider; tests of the window give a stand-in.
Result<std::unique_ptr<backend::Engine>> create_engine_with(backend::Host& host, std::unique_ptr<ViewProvider> views);

}  // namespace kerangka::win32
