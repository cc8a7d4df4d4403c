#include <array>
#include <utility>

#include "invoke_script.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/z85.hpp"
#include "runtime.hpp"

namespace kerangka {

struct Builder::State {
  std::string invoke_key;
  std::string invoke_script;
  std::vector<std::unique_ptr<Module>> modules;
  CommandHandler handler;
  SetupHook setup_hook;
};

Builder::Builder() : s_(std::make_unique<State>()) {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(bytes);
  auto key = encode_invoke_key(bytes);
  if (!key) platform::fatal("the invoke key could not be encoded");
  s_->invoke_key = std::move(*key);
  s_->invoke_script = detail::render_invoke_script(s_->invoke_key);
  // The defaults: no command is handled and the set-up does nothing.
  s_->handler = [](CommandRequest) { return false; };
  s_->setup_hook = [](App&) { return ok(); };
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Module> module) {
  s_->modules.push_back(std::move(module));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  s_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  s_->setup_hook = std::move(hook);
  return *this;
}

const std::string& Builder::invoke_key() const { return s_->invoke_key; }
const std::string& Builder::invoke_script() const { return s_->invoke_script; }

Result<App> Builder::build(AppContext context, backend::EngineFactory engine) {
  // 1. The central state, owning everything for the rest of the process.
  auto rt = std::make_shared<Runtime>(std::move(context), s_->invoke_key, s_->invoke_script, std::move(s_->handler),
                                      std::move(s_->setup_hook));
  for (auto& module : s_->modules) (void)rt->register_module(std::move(module), false);
  s_->modules.clear();

  // 2. A fixed-runtime install mode names the Windows web view's browser
  // folder; no other mode, and no platform but Windows, needs anything here.

  // 3. The native event loop (this thread only, no display yet), and the
  // gate, which judges by the local origin the engine reports.
  if (auto r = rt->start_engine(engine, {}); !r) return r.error();

  // 4. The built-in modules, each set up as it is registered.
  if (auto r = rt->register_builtin_modules(); !r) return r.error();

  // 5. No application menu. 6. The process environment.
  rt->store_process_arguments();

  // 7. The channel module.
  if (auto r = rt->register_channel_module(); !r) return r.error();

  // 8. Every module not set up yet, in list order: the program's first. A
  // second copy of the program ends here.
  if (auto r = rt->setup_pending_modules(); !r) return r.error();

  // 9. The engine connects to the display only now, so a second copy never
  // does; without a display the build fails here.
  if (auto r = rt->start_windows(); !r) return r.error();

  return App(rt);
}

WindowBuilder::WindowBuilder(const App& app, std::string label, std::string page) : app_(app) {
  attributes_.label = std::move(label);
  attributes_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  attributes_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  attributes_.width = width;
  attributes_.height = height;
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  attributes_.min_size = std::make_pair(width, height);
  return *this;
}

WindowBuilder& WindowBuilder::center() {
  attributes_.center = true;
  return *this;
}

WindowBuilder& WindowBuilder::fullscreen(bool on) {
  attributes_.fullscreen = on;
  return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string script, bool main_frame_only) {
  attributes_.scripts.push_back(InitScript{std::move(script), main_frame_only});
  return *this;
}

WindowBuilder& WindowBuilder::icon(RgbaImage icon) {
  attributes_.icon = std::move(icon);
  return *this;
}

Result<Window> WindowBuilder::build() {
  if (!app_.valid()) return make_error(ErrorKind::Runtime, "the application is not running");
  return app_.runtime()->create_window(attributes_);
}

}  // namespace kerangka
