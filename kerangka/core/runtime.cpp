#include "runtime.hpp"

#include <algorithm>

#include "invoke_script.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/local_origin.hpp"
#include "kerangka/backend.hpp"

namespace kerangka::detail {

Result<void> Runtime::register_module(std::unique_ptr<Module> module) {
  modules.push_back(std::move(module));
  module_ready.push_back(false);
  return setup_pending_modules();
}

Result<void> Runtime::register_builtin_modules() {
  for (auto& module : builtin_modules()) {
    if (auto r = register_module(std::move(module)); !r) return r;
  }
  return ok();
}

Result<void> Runtime::setup_pending_modules() {
  App handle = app();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (module_ready[i]) continue;
    // Marked first, so a set-up that re-enters never runs the module twice.
    module_ready[i] = true;
    if (auto r = modules[i]->setup(handle); !r) return r;
  }
  return ok();
}

void Runtime::emit(RunEvent& event) {
  App handle = app();
  for (auto& module : modules) module->on_event(handle, event);
  if (on_event) on_event(handle, event);
}

void Runtime::handle_exit_request(std::optional<int> code) {
  RunEvent event{RunEventKind::ExitRequested, code};
  emit(event);
  if (event.prevent_exit) return;
  backend->quit(code.value_or(0));
}

void Runtime::on_loop_ready() {
  if (ready) return;
  ready = true;
  App handle = app();
  for (const auto& config : context.config.windows) {
    auto window = WindowBuilder(handle, config.label, "index.html").build();
    if (!window) platform::fatal("Failed to setup app: " + error_text(window.error()));
  }
  context.assets.setup(handle);
  // Taken out of its slot so that it can run only once.
  std::optional<SetupHook> hook = std::move(setup_hook);
  setup_hook.reset();
  if (hook && *hook) {
    if (auto r = (*hook)(handle); !r) {
      platform::fatal("Failed to setup app: error encountered during setup hook: " + error_text(r.error()));
    }
  }
  RunEvent event{RunEventKind::Ready, std::nullopt};
  emit(event);
}

void Runtime::on_page_request(const RequestMeta& meta, CommandRequest request) {
  App handle = app();
  request.webview = WebView(request.webview.label(), request.webview.window(), shared_from_this());
  dispatch_page_request(handle, context.access_table, table_lock, invoke_key, meta, std::move(request), modules,
                        handler);
}

LocalResponse Runtime::on_local_request(std::string_view url, std::string_view start_origin) {
  return serve_local_request(context, url, start_origin);
}

void Runtime::on_window_destroyed(const std::string& label) {
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const WindowRecord& r) { return r.window->label() == label; });
  if (it == windows.end()) return;
  it->resources.clear();
  windows.erase(it);
  if (windows.empty()) handle_exit_request(std::nullopt);
}

WindowRecord* Runtime::find_record(std::string_view label) {
  for (auto& record : windows) {
    if (record.window->label() == label) return &record;
  }
  return nullptr;
}

Result<Window> Runtime::create_window(const WindowBuilder::Attributes& requested) {
  if (!backend->on_loop_thread()) {
    return make_error("Runtime", "windows can only be created on the main thread");
  }
  if (find_record(requested.label)) {
    return make_error("WindowLabelAlreadyExists", "a window with label `" + requested.label + "` already exists");
  }
  WindowBuilder::Attributes attributes = requested;
  if (!attributes.icon && context.default_window_icon) attributes.icon = context.default_window_icon;

  WebViewSetup webview;
  webview.label = attributes.label;
  webview.start_url = start_url_for(attributes.page);
  // The shell's scripts come first so that every program script finds the
  // invoke function; the main-frame-only mark is not read: every script
  // runs in every frame.
  webview.scripts.push_back(invoke_script);
  webview.scripts.push_back(render_labels_script(attributes.label, webview.label));
  if (context.module_global_scripts) {
    for (const auto& script : *context.module_global_scripts) webview.scripts.push_back(script);
  }
  for (const auto& script : attributes.scripts) webview.scripts.push_back(script.text);

  auto made = backend->create_window(attributes, std::move(webview));
  if (!made) return made.error();
  windows.push_back(WindowRecord{*made, {}});
  return Window(std::static_pointer_cast<WindowImpl>(*made));
}

void Runtime::run_exit_cleanup() {
  resources.clear();
  for (auto& record : windows) {
    record.resources.clear();
    record.window->hide();
  }
}

std::string start_url_for(std::string_view page) {
  const std::string origin(kLocalOrigin);
  if (page.empty() || page == "index.html" || page == "/index.html") return origin + "/";
  const auto colon = page.find(':');
  const auto slash = page.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return std::string(page);
  }
  if (page.front() == '/') return origin + std::string(page);
  return origin + "/" + std::string(page);
}

}  // namespace kerangka::detail
