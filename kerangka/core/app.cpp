#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runtime.hpp"

namespace kerangka {

App WebView::app() const { return App(runtime_); }

const AppContext& App::context() const { return rt_->context; }
const std::string& App::invoke_key() const { return rt_->invoke_key; }
const std::vector<std::string>& App::args() const { return rt_->args; }
ResourceTable& App::resources() const { return rt_->resources; }
const std::vector<std::unique_ptr<Module>>& App::modules() const { return rt_->modules; }

std::optional<Window> App::get_window(std::string_view label) const {
  for (const auto& record : rt_->windows) {
    const auto& window = record.window;
    if (window->label() != label) continue;
    // A window whose web view carries another label is not found by it.
    if (auto webview = window->webview_label(); webview && *webview != label) continue;
    return Window(std::static_pointer_cast<WindowImpl>(window));
  }
  return std::nullopt;
}

namespace {
[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::fflush(nullptr);
  std::exit(code);
}
}  // namespace

void App::request_exit(int code) const {
  auto rt = rt_;
  const bool posted = rt->backend && rt->backend->post([rt, code] { rt->handle_exit_request(code); });
  if (!posted) {
    // The loop is gone: nobody would take the request up.
    rt->run_exit_cleanup();
    end_process(0);
  }
}

void App::run_exit_cleanup() const { rt_->run_exit_cleanup(); }

void App::run(std::function<void(App&, RunEvent&)> on_event) {
  rt_->on_event = std::move(on_event);
  rt_->running = true;
  const int code = rt_->backend->run();
  rt_->running = false;
  RunEvent event{RunEventKind::Exit, code};
  rt_->emit(event);
  rt_->run_exit_cleanup();
  end_process(code);
}

}  // namespace kerangka
