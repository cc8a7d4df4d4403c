#pragma once
// A stand-in for the web view in the engine's windows: the engine's window,
// placement, loop and life cycle are tested without a web view runtime.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"
#include "kerangka/local_origin.hpp"
#include "view_host.hpp"

namespace wintest {

// What the engine did to the stand-ins of one provider.
struct ViewRecord {
  std::vector<RECT> sizes;  // every resize, in order
  int focused = 0;
  int closed = 0;
};

class StandInView final : public kerangka::win32::ViewHost {
 public:
  explicit StandInView(std::shared_ptr<ViewRecord> record) : record_(std::move(record)) {}
  void resize(const RECT& bounds) override { record_->sizes.push_back(bounds); }
  void focus() override { ++record_->focused; }
  void close() override { ++record_->closed; }

 private:
  std::shared_ptr<ViewRecord> record_;
};

class StandInProvider final : public kerangka::win32::ViewProvider {
 public:
  std::shared_ptr<ViewRecord> record = std::make_shared<ViewRecord>();
  // Runs while the container is filled, as a web view's creation would.
  std::function<kerangka::Result<void>(const kerangka::win32::ViewSite&)> while_creating;

  kerangka::Result<void> prepare() override { return kerangka::ok(); }
  kerangka::Result<std::unique_ptr<kerangka::win32::ViewHost>> create(
      const kerangka::win32::ViewSite& site) override {
    if (while_creating) {
      if (auto r = while_creating(site); !r) return r.error();
    }
    return std::unique_ptr<kerangka::win32::ViewHost>(std::make_unique<StandInView>(record));
  }
};

// A shell that records what the engine tells it and ends the loop when the
// last window goes, as the real one does.
class RecordingHost final : public kerangka::backend::Host {
 public:
  kerangka::backend::Engine* engine = nullptr;
  std::function<void()> when_ready;
  std::vector<std::string> destroyed;

  void on_loop_ready() override {
    if (when_ready) when_ready();
  }
  void on_page_message(kerangka::backend::PageMessage, kerangka::backend::PageReply reply) override {
    reply(std::nullopt);
  }
  kerangka::LocalResponse on_local_request(std::string_view) override { return {404, {}, {}}; }
  void on_window_destroyed(const std::string& label) override {
    destroyed.push_back(label);
    if (engine != nullptr) engine->quit(0);
  }
};

// An engine with a stand-in provider; the provider stays reachable.
struct StandInEngine {
  RecordingHost host;
  StandInProvider* provider = nullptr;
  std::unique_ptr<kerangka::backend::Engine> engine;

  StandInEngine() {
    auto views = std::make_unique<StandInProvider>();
    provider = views.get();
    auto made = kerangka::win32::create_engine_with(host, std::move(views));
    if (made) engine = std::move(*made);
    if (engine) (void)engine->start();
    host.engine = engine.get();
  }
  kerangka::win32::Win32Engine& win32() { return static_cast<kerangka::win32::Win32Engine&>(*engine); }
};

// Takes the thread's messages for `ms`, so the window manager's answers
// arrive.
inline void pump_for(DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  while (::GetTickCount64() < end) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace wintest
