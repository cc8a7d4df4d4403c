/*
 * App is a thin handle over a shared Runtime: each accessor forwards to the runtime or its gate,
 * and WebView::app wraps the web view's runtime in such a handle. Exiting follows two paths.
 * request_exit posts the request to the loop when the loop still exists. Otherwise it runs the
 * exit cleanup itself on the calling thread and calls platform::exit_process. run hands the event
 * callback to the runtime's loop and passes the loop's resulting code to platform::exit_process.
 */
#include "runtime.hpp"

namespace kerangka {

App WebView::app() const { return App(runtime_); }

const AppContext& App::context() const { return rt_->context(); }
const std::string& App::invoke_key() const { return rt_->invoke_key(); }
const std::string& App::local_origin() const { return rt_->local_origin(); }
const std::vector<std::string>& App::args() const { return rt_->args(); }
ResourceTable& App::resources() const { return rt_->resources(); }
const std::vector<std::unique_ptr<Module>>& App::modules() const { return rt_->gate().modules(); }
Gate& App::gate() const { return rt_->gate(); }

std::optional<Window> App::get_window(std::string_view label) const { return rt_->find_window(label); }

std::optional<WebView> App::webview(std::string_view window_label, std::string_view webview_label) const {
  return rt_->webview(window_label, webview_label);
}

void App::adopt_window(std::shared_ptr<backend::NativeWindow> window) const { rt_->adopt_window(std::move(window)); }

void App::request_exit(int code) const {
  if (!rt_->post_exit_request(code)) {
    // The loop is gone: nobody would take the request up.
    rt_->run_exit_cleanup();
    // On this path the code given to exit_process is 0, not `code`.
    platform::exit_process(0);
  }
}

void App::run_exit_cleanup() const { rt_->run_exit_cleanup(); }

void App::run(std::function<void(App&, RunEvent&)> on_event) {
  const int code = rt_->run(std::move(on_event));
  platform::exit_process(code);
}

}  // namespace kerangka
