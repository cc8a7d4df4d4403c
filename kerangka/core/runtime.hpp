#pragma once
// The shell's central state, created by Builder::build and living until the
// process ends. All members are used on the loop thread only, except
// `backend->post` and what the table lock guards.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "kerangka/app.hpp"
#include "kerangka/command.hpp"
#include "kerangka/context.hpp"
#include "kerangka/module.hpp"

namespace kerangka::detail {

struct WindowRecord {
  std::shared_ptr<BackendWindow> window;
  ResourceTable resources;  // the window's and its web view's
};

struct Runtime final : BackendHost, std::enable_shared_from_this<Runtime> {
  AppContext context;
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<bool> module_ready;  // parallel to `modules`: set-up has run
  CommandHandler handler;
  std::optional<SetupHook> setup_hook;
  std::string invoke_key;
  std::string invoke_script;
  std::vector<std::string> args;
  ResourceTable resources;
  std::mutex table_lock;
  std::unique_ptr<Backend> backend;
  std::vector<WindowRecord> windows;
  std::function<void(App&, RunEvent&)> on_event;
  bool ready = false;
  bool running = false;

  App app() { return App(shared_from_this()); }

  // Registers and sets up one module at once.
  Result<void> register_module(std::unique_ptr<Module> module);
  // The shell's built-in modules, in their order, each set up as it comes.
  Result<void> register_builtin_modules();
  // Sets up, in list order, every module whose set-up has not run.
  Result<void> setup_pending_modules();

  // Offers an event to the modules, then to the program's callback.
  void emit(RunEvent& event);
  // An exit request with a code (the application's) or without (the last
  // window was destroyed); ends the loop unless prevented.
  void handle_exit_request(std::optional<int> code);

  Result<Window> create_window(const WindowBuilder::Attributes& attributes);
  WindowRecord* find_record(std::string_view label);
  void run_exit_cleanup();

  // BackendHost
  void on_loop_ready() override;
  void on_page_request(const RequestMeta& meta, CommandRequest request) override;
  LocalResponse on_local_request(std::string_view url, std::string_view start_origin) override;
  void on_window_destroyed(const std::string& label) override;
};

// The web view's start address for a page: "index.html" is the local
// origin's root, another relative page is joined to it, and an absolute
// address stays as it is.
std::string start_url_for(std::string_view page);

}  // namespace kerangka::detail
