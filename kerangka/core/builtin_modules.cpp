// The shell's built-in modules. They exist so that the access table's grants
// reach something real; each answers only the commands listed here and
// declines every other (the gate then answers "Command {} not found").
//
// What the modules do not do:
// - path: no command (basename, dirname, extname, is_absolute, join,
//   normalize, resolve, resolve_directory are all declined).
// - event: no command; pages cannot emit, listen or unlisten.
// - window: only the read-only queries title, is_fullscreen, is_maximized,
//   is_minimized, is_focused and is_visible of the calling window; no size,
//   position, monitor, cursor, theme or decoration queries, no
//   internal_toggle_maximize, and nothing that changes a window.
// - webview: no command (no web-view list, position, size or devtools).
// - app: only version, name, identifier and kerangka_version; no
//   bundle_type, supports_multiple_windows, listeners, hide/show, theme,
//   data stores or exit.
// - resources: no command (close is declined).
// - image: no command (no images made from bytes or paths, no rgba/size).
// - menu: no command; the program has no menus.
// - channel: fetch answers null, as no command streams data over a channel.
// - There is no tray module; its granted commands end in "plugin tray not
//   found".
#include "kerangka/builtin_modules.hpp"

#include <string>
#include <utility>

#include "kerangka/app.hpp"

namespace kerangka {

namespace {

// A module that is registered under its name and handles nothing.
class NamedModule : public Module {
 public:
  explicit NamedModule(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};

class AppModule final : public Module {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(App& app, std::string_view command, CommandRequest& request) override {
    if (command == "version") {
      request.reply.resolve(app.context().package_info.version.to_string());
    } else if (command == "name") {
      request.reply.resolve(app.context().package_info.name);
    } else if (command == "identifier") {
      request.reply.resolve(app.context().config.identifier);
    } else if (command == "kerangka_version") {
      request.reply.resolve(std::string(kShellVersion));
    } else {
      return false;
    }
    return true;
  }
};

class WindowModule final : public Module {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(App&, std::string_view command, CommandRequest& request) override {
    const Window& window = request.webview.window();
    if (command == "title") {
      answer(request, window, [](const Window& w) { return w.title(); });
    } else if (command == "is_fullscreen") {
      answer(request, window, [](const Window& w) { return w.is_fullscreen(); });
    } else if (command == "is_maximized") {
      answer(request, window, [](const Window& w) { return w.is_maximized(); });
    } else if (command == "is_minimized") {
      answer(request, window, [](const Window& w) { return w.is_minimized(); });
    } else if (command == "is_focused") {
      answer(request, window, [](const Window& w) { return w.is_focused(); });
    } else if (command == "is_visible") {
      answer(request, window, [](const Window& w) { return w.is_visible(); });
    } else {
      return false;
    }
    return true;
  }

 private:
  template <class Query>
  static void answer(CommandRequest& request, const Window& window, Query query) {
    if (!window.valid()) {
      request.reply.reject(nlohmann::json("runtime error: the calling web view has no window"));
      return;
    }
    auto result = query(window);
    if (result) {
      request.reply.resolve(nlohmann::json(std::move(result).value()));
    } else {
      request.reply.reject(nlohmann::json("runtime error: " + result.error().message));
    }
  }
};

// Channels carry a command's answer in pieces; a page fetches the next piece
// by channel id and gets the bytes (or JSON) that were queued for it. No
// command of this shell streams over a channel, so there is never data
// waiting and every fetch answers null.
class ChannelModule final : public Module {
 public:
  std::string_view name() const override { return "channel"; }

  bool handle(App&, std::string_view command, CommandRequest& request) override {
    if (command != "fetch") return false;
    request.reply.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Module>> builtin_modules() {
  std::vector<std::unique_ptr<Module>> modules;
  modules.push_back(std::make_unique<NamedModule>("path"));
  modules.push_back(std::make_unique<NamedModule>("event"));
  modules.push_back(std::make_unique<WindowModule>());
  modules.push_back(std::make_unique<NamedModule>("webview"));
  modules.push_back(std::make_unique<AppModule>());
  modules.push_back(std::make_unique<NamedModule>("resources"));
  modules.push_back(std::make_unique<NamedModule>("image"));
  modules.push_back(std::make_unique<NamedModule>("menu"));
  return modules;
}

std::unique_ptr<Module> channel_module() { return std::make_unique<ChannelModule>(); }

}  // namespace kerangka
