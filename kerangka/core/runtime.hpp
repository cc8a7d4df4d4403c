#pragma once
// The shell's central state, created by Builder::build and living until the
// process ends. Used on the loop thread only, except post() and what the
// gate's locks guard.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kerangka/app.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/command.hpp"
#include "kerangka/context.hpp"
#include "kerangka/gate.hpp"
#include "kerangka/module.hpp"

namespace kerangka {

class Runtime final : public backend::Host, public std::enable_shared_from_this<Runtime> {
 public:
  // The state of a shell before its engine exists: the context (whose
  // access table moves into the gate), the key and the program's dispatcher.
  Runtime(AppContext context, std::string invoke_key, std::string invoke_script, CommandHandler handler,
          std::optional<SetupHook> setup_hook);

  // ---- Building (Builder::build, App::headless) ----
  // Makes the engine (the native event loop) and the gate, which judges by
  // the local origin the engine reports. Without a factory the shell has no
  // engine (headless) and `headless_origin` stands in for it.
  Result<void> start_engine(backend::EngineFactory factory, std::string_view headless_origin);
  // Adds one module; its set-up runs at once when `set_up` is true, else
  // later with setup_pending_modules().
  Result<void> register_module(std::unique_ptr<Module> module, bool set_up);
  // The shell's own modules in their order, each set up as it comes; the
  // channel module comes after the process environment is stored.
  Result<void> register_builtin_modules();
  Result<void> register_channel_module();
  // Sets up, in list order, every module whose set-up has not run.
  Result<void> setup_pending_modules();
  void store_process_arguments();
  // Readies the engine for windows (Engine::start); nothing when headless.
  Result<void> start_windows();

  // ---- Running ----
  App app() { return App(shared_from_this()); }
  const AppContext& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& local_origin() const { return local_origin_; }
  const std::vector<std::string>& args() const { return args_; }
  ResourceTable& resources() { return resources_; }
  Gate& gate() { return *gate_; }

  std::optional<Window> find_window(std::string_view label) const;
  std::optional<WebView> webview(std::string_view window_label, std::string_view webview_label);
  Result<Window> create_window(const WindowBuilder::Attributes& attributes);
  void adopt_window(std::shared_ptr<backend::NativeWindow> window) { windows_.push_back(WindowRecord{std::move(window), {}}); }

  // Runs the loop until it ends; returns its code.
  int run(std::function<void(App&, RunEvent&)> on_event);
  // Posts an exit request with `code` to the loop; false when the loop is gone.
  bool post_exit_request(int code);
  void run_exit_cleanup();

  // ---- backend::Host ----
  void on_loop_ready() override;
  void on_page_message(backend::PageMessage message, backend::PageReply reply) override;
  LocalResponse on_local_request(std::string_view url) override;
  void on_window_destroyed(const std::string& label) override;

 private:
  struct WindowRecord {
    std::shared_ptr<backend::NativeWindow> window;
    ResourceTable resources;  // the window's and its web view's
  };

  // Offers an event to the modules, then to the program's callback.
  void emit(RunEvent& event);
  // An exit request with a code (the application's) or without (the last
  // window was destroyed); ends the loop unless prevented.
  void handle_exit_request(std::optional<int> code);
  WindowRecord* find_record(std::string_view label);
  // Runs `task` on the loop thread: at once when called there, queued
  // otherwise; dropped when the loop is gone.
  void to_loop(std::function<void()> task);

  AppContext context_;
  std::string invoke_key_;
  std::string invoke_script_;
  CommandHandler handler_;
  std::optional<SetupHook> setup_hook_;
  std::string local_origin_;
  std::unique_ptr<Gate> gate_;
  std::vector<std::unique_ptr<Module>> pending_modules_;  // added before the gate exists
  std::vector<bool> module_ready_;                        // parallel to the gate's modules
  std::vector<std::string> args_;
  ResourceTable resources_;
  std::unique_ptr<backend::Engine> engine_;
  std::vector<WindowRecord> windows_;
  std::function<void(App&, RunEvent&)> on_event_;
  bool ready_ = false;
};

// The web view's start address for a page: "index.html" is the local
// origin's root, another relative page is joined to it, and an absolute
// address stays as it is.
std::string start_url_for(std::string_view local_origin, std::string_view page);

}  // namespace kerangka
