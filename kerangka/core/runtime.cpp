/*
 * Runtime joins the application context to an engine, or to no engine when headless, and to a Gate
 * that receives page messages. Modules registered before start_engine wait in pending_modules_ and
 * are handed to the gate when it is made. module_ready_ runs parallel to the gate's module list
 * and marks which modules have been set up. Other methods handle the loop's ready signal, page
 * messages, local requests and destroyed windows. run drives the loop, then emits Exit and
 * releases resources. Each window record holds that window's resources, and closing the last
 * window raises an exit request.
 */
#include "runtime.hpp"

#include <algorithm>
#include <utility>

#include "invoke_script.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/local_origin.hpp"

namespace kerangka {

Runtime::Runtime(AppContext context, std::string invoke_key, std::string invoke_script, CommandHandler handler,
                 std::optional<SetupHook> setup_hook)
    : context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      invoke_script_(std::move(invoke_script)),
      handler_(std::move(handler)),
      setup_hook_(std::move(setup_hook)) {}

// With no factory, no engine is made and the headless origin is used. gate_ exists only after this
// call, so setup_pending_modules and emit need it to have run first.
Result<void> Runtime::start_engine(backend::EngineFactory factory, std::string_view headless_origin) {
  if (factory) {
    auto engine = factory(backend::EngineOptions{context_.config.identifier}, *this);
    if (!engine) return engine.error();
    engine_ = std::move(*engine);
    local_origin_ = engine_->local_origin();
  } else {
    local_origin_ = std::string(headless_origin);
  }
  // The access table moves out of the context into the gate, which consults
  // it under its lock from now on.
  gate_ = std::make_unique<Gate>(invoke_key_, std::move(context_.access_table), handler_, local_origin_,
                                 [weak = weak_from_this()](std::function<void()> task) {
                                   // The runtime is held weakly, so a task posted after it is gone
                                   // is dropped. This also means the runtime must be owned by a
                                   // shared_ptr for any task to run.
                                   if (auto rt = weak.lock()) rt->to_loop(std::move(task));
                                 });
  // Queued modules join the gate without being set up; setup_pending_modules sets them up later.
  for (auto& module : pending_modules_) {
    gate_->add_module(std::move(module));
    module_ready_.push_back(false);
  }
  pending_modules_.clear();
  return ok();
}

// Before start_engine the module is only queued and set_up is ignored. Afterwards it joins the
// gate, and if set_up is true it is marked ready and set up at once, returning that setup's
// result.
Result<void> Runtime::register_module(std::unique_ptr<Module> module, bool set_up) {
  if (!gate_) {
    pending_modules_.push_back(std::move(module));
    return ok();
  }
  gate_->add_module(std::move(module));
  module_ready_.push_back(false);
  if (!set_up) return ok();
  module_ready_.back() = true;
  App handle = app();
  return gate_->modules().back()->setup(handle);
}

Result<void> Runtime::register_builtin_modules() {
  for (auto& module : builtin_modules()) {
    // Stops at the first module whose registration fails; the builtins after it are not
    // registered.
    if (auto r = register_module(std::move(module), true); !r) return r;
  }
  return ok();
}

Result<void> Runtime::register_channel_module() { return register_module(channel_module(), true); }

Result<void> Runtime::setup_pending_modules() {
  App handle = app();
  const auto& modules = gate_->modules();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (module_ready_[i]) continue;
    // Marked first, so a set-up that re-enters never runs the module twice.
    module_ready_[i] = true;
    // Stops at the first failing setup; that module stays marked and the ones after it stay
    // unset-up.
    if (auto r = modules[i]->setup(handle); !r) return r;
  }
  return ok();
}

void Runtime::store_process_arguments() { args_ = platform::process_arguments(); }

Result<void> Runtime::start_windows() { return engine_ ? engine_->start() : ok(); }

void Runtime::emit(RunEvent& event) {
  App handle = app();
  // Modules see each event in gate order and then the callback given to run. All of them share one
  // event object, so a flag set by one is visible to those after it.
  for (auto& module : gate_->modules()) module->on_event(handle, event);
  if (on_event_) on_event_(handle, event);
}

void Runtime::handle_exit_request(std::optional<int> code) {
  RunEvent event{RunEventKind::ExitRequested, code};
  emit(event);
  if (event.prevent_exit) return;
  // Reached only when no handler prevented exit. This needs an engine, and a missing code quits
  // with 0.
  engine_->quit(code.value_or(0));
}

void Runtime::to_loop(std::function<void()> task) {
  // With no engine, or when already on the loop thread, the task runs right away. Otherwise it is
  // posted, and a failed post is ignored.
  if (!engine_ || engine_->on_loop_thread()) {
    task();
    return;
  }
  (void)engine_->post(std::move(task));
}

int Runtime::run(std::function<void(App&, RunEvent&)> on_event) {
  on_event_ = std::move(on_event);
  // Blocks until the engine's loop ends; its code is passed to the Exit event and also returned.
  const int code = engine_->run();
  RunEvent event{RunEventKind::Exit, code};
  emit(event);
  run_exit_cleanup();
  return code;
}

bool Runtime::post_exit_request(int code) {
  auto self = shared_from_this();
  // The posted task keeps the runtime alive until it runs. Returns false when there is no engine
  // or the post fails.
  return engine_ && engine_->post([self, code] { self->handle_exit_request(code); });
}

void Runtime::on_loop_ready() {
  // Guards against a second ready signal, so windows, assets and the hook are set up only once.
  if (ready_) return;
  ready_ = true;
  App handle = app();
  for (const auto& config : context_.config.windows) {
    auto window = WindowBuilder(handle, config.label, "index.html").build();
    // A window that fails to build is reported through platform::fatal.
    if (!window) platform::fatal("Failed to setup app: " + error_text(window.error()));
  }
  context_.assets.setup(handle);
  // Taken out of its slot so that it can run only once.
  std::optional<SetupHook> hook = std::move(setup_hook_);
  setup_hook_.reset();
  if (hook && *hook) {
    if (auto r = (*hook)(handle); !r) {
      platform::fatal("Failed to setup app: error encountered during setup hook: " + error_text(r.error()));
    }
  }
  RunEvent event{RunEventKind::Ready, std::nullopt};
  emit(event);
}

void Runtime::on_page_message(backend::PageMessage message, backend::PageReply reply) {
  App handle = app();
  gate_->receive(handle, std::move(message), std::move(reply));
}

LocalResponse Runtime::on_local_request(std::string_view url) {
  // Every web view of this shell starts on the local origin.
  return serve_local_request(context_, url, local_origin_, local_origin_);
}

void Runtime::on_window_destroyed(const std::string& label) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const WindowRecord& r) { return r.window->label() == label; });
  if (it == windows_.end()) return;
  // The window's resources are released before its record is erased.
  it->resources.clear();
  windows_.erase(it);
  // Closing the last window requests exit with no code, and any event handler can prevent it.
  if (windows_.empty()) handle_exit_request(std::nullopt);
}

Runtime::WindowRecord* Runtime::find_record(std::string_view label) {
  for (auto& record : windows_) {
    if (record.window->label() == label) return &record;
  }
  return nullptr;
}

std::optional<Window> Runtime::find_window(std::string_view label) const {
  for (const auto& record : windows_) {
    const auto& window = record.window;
    if (window->label() != label) continue;
    // A window whose web view carries another label is not found by it.
    if (auto webview = window->webview_label(); webview && *webview != label) continue;
    return Window(window);
  }
  return std::nullopt;
}

std::optional<WebView> Runtime::webview(std::string_view window_label, std::string_view webview_label) {
  WindowRecord* record = find_record(window_label);
  if (!record) return std::nullopt;
  // A web view is built for any label under an existing window; only the window label is checked.
  return WebView(std::string(webview_label), Window(record->window), shared_from_this());
}

Result<Window> Runtime::create_window(const WindowBuilder::Attributes& requested) {
  if (!engine_) return make_error(ErrorKind::Runtime, "the application has no event loop");
  if (!engine_->on_loop_thread()) {
    return make_error(ErrorKind::Runtime, "windows can only be created on the main thread");
  }
  // Labels are unique among the live window records.
  if (find_record(requested.label)) {
    return make_error(ErrorKind::WindowLabelAlreadyExists,
                      "a window with label `" + requested.label + "` already exists");
  }
  backend::WindowSpec wanted;
  wanted.label = requested.label;
  wanted.title = requested.title;
  wanted.width = requested.width;
  wanted.height = requested.height;
  wanted.min_size = requested.min_size;
  wanted.center = requested.center;
  wanted.fullscreen = requested.fullscreen;
  wanted.icon = requested.icon;
  // The context's default icon is used only when no icon is requested.
  if (!wanted.icon && context_.default_window_icon) wanted.icon = context_.default_window_icon;

  wanted.webview_label = requested.label;
  wanted.start_url = start_url_for(local_origin_, requested.page);
  // The shell's scripts come first so that every program script finds the
  // invoke function; the main-frame-only mark is not read: every script
  // runs in every frame.
  wanted.scripts.push_back(invoke_script_);
  wanted.scripts.push_back(detail::render_labels_script(wanted.label, wanted.webview_label));
  if (context_.module_global_scripts) {
    for (const auto& script : *context_.module_global_scripts) wanted.scripts.push_back(script);
  }
  for (const auto& script : requested.scripts) wanted.scripts.push_back(script.text);

  auto made = engine_->create_window(wanted);
  if (!made) return made.error();
  // A window is recorded only when it was created, so a failed creation leaves its label free.
  windows_.push_back(WindowRecord{*made, {}});
  return Window(*made);
}

void Runtime::run_exit_cleanup() {
  // Runtime-wide resources are released first, then each window's; the windows are hidden, not
  // erased.
  resources_.clear();
  for (auto& record : windows_) {
    record.resources.clear();
    record.window->hide();
  }
}

std::string start_url_for(std::string_view local_origin, std::string_view page) {
  const std::string origin(local_origin);
  if (page.empty() || page == "index.html" || page == "/index.html") return origin + "/";
  const auto colon = page.find(':');
  const auto slash = page.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return std::string(page);
  }
  if (page.front() == '/') return origin + std::string(page);
  return origin + "/" + std::string(page);
}

}  // namespace kerangka
