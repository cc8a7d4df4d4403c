#pragma once
// The application shell: builder, running application and window builder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/backend.hpp"
#include "kerangka/command.hpp"
#include "kerangka/context.hpp"
#include "kerangka/image.hpp"
#include "kerangka/module.hpp"
#include "kerangka/result.hpp"
#include "kerangka/window.hpp"

namespace kerangka {

class Runtime;  // the shell's central state (kerangka/core/runtime.hpp)
class Gate;     // kerangka/gate.hpp

// Resources that live until the shell's pre-exit clean-up; dropping an entry
// releases it (its destructor runs).
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource);
  void clear();
  bool empty() const;

 private:
  std::vector<std::pair<std::uint32_t, std::shared_ptr<void>>> entries_;
  std::uint32_t next_id_ = 1;
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::optional<int> code;  // for ExitRequested
  bool prevent_exit = false;
};

// A cheap handle to the running application.
class App {
 public:
  App() = default;
  explicit App(std::shared_ptr<Runtime> runtime) : rt_(std::move(runtime)) {}

  // An application with the shell's modules registered and set up but no
  // event loop and no windows: for code that needs an App and no display.
  // Its local origin is `local_origin`, as an engine would report it.
  static App headless(AppContext context, std::string_view local_origin = "kerangka://localhost");

  bool valid() const { return rt_ != nullptr; }
  const AppContext& context() const;
  const std::string& invoke_key() const;
  const std::vector<std::string>& args() const;
  // The local origin the engine reported.
  const std::string& local_origin() const;

  // The window whose web views all carry its own label; nothing otherwise.
  std::optional<Window> get_window(std::string_view label) const;
  // The web view `webview_label` of the window `window_label`, while that
  // window is registered.
  std::optional<WebView> webview(std::string_view window_label, std::string_view webview_label) const;
  // Registers a window made outside the engine, as a built window is
  // registered: for a headless application (tests, measurements).
  void adopt_window(std::shared_ptr<backend::NativeWindow> window) const;
  // Posts an exit request with `code` to the event loop.
  void request_exit(int code) const;
  ResourceTable& resources() const;
  // Empties the resource tables; run on every orderly end.
  void run_exit_cleanup() const;
  const std::vector<std::unique_ptr<Module>>& modules() const;
  // The gate page requests pass (kerangka/gate.hpp).
  Gate& gate() const;

  // Runs the event loop on this thread until the application exits, then
  // ends the process with the loop's code.
  [[noreturn]] void run(std::function<void(App&, RunEvent&)> on_event);

  Runtime* runtime() const { return rt_.get(); }

 private:
  std::shared_ptr<Runtime> rt_;
};

struct InitScript {
  std::string text;
  bool main_frame_only = true;
};

class WindowBuilder {
 public:
  // `page` is app-relative ("index.html") or an absolute address.
  WindowBuilder(const App& app, std::string label, std::string page);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& center();
  WindowBuilder& fullscreen(bool on);
  WindowBuilder& initialization_script(std::string script, bool main_frame_only = true);
  WindowBuilder& icon(RgbaImage icon);

  Result<Window> build();

  // What the builder was asked for.
  struct Attributes {
    std::string label;
    std::string page;
    std::string title;
    double width = 800, height = 600;
    std::optional<std::pair<double, double>> min_size;
    bool center = false;
    bool fullscreen = false;
    std::vector<InitScript> scripts;
    std::optional<RgbaImage> icon;
  };

 private:
  App app_;
  Attributes attributes_;
};

using SetupHook = std::function<Result<void>(App&)>;

class Builder {
 public:
  // Creates the per-run invoke key and renders the page-side invoke script.
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Module> module);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  const std::string& invoke_key() const;
  const std::string& invoke_script() const;

  // Builds the shell with the platform's engine. The factory is named here,
  // in the caller, so that the portable core never refers to an engine.
  Result<App> build(AppContext context, backend::EngineFactory engine = &backend::create_engine);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kerangka
