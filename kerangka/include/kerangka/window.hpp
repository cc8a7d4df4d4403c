#pragma once
// Handles to the shell's windows and web views. Handles are cheap to copy and
// stay valid after the native object is gone (operations then fail).
#include <memory>
#include <optional>
#include <string>

#include "kerangka/result.hpp"

namespace kerangka {

class App;
class Runtime;
namespace backend {
class NativeWindow;
}

class Window {
 public:
  Window() = default;
  explicit Window(std::shared_ptr<backend::NativeWindow> native) : native_(std::move(native)) {}

  bool valid() const { return native_ != nullptr; }
  const std::string& label() const;
  Result<bool> is_fullscreen() const;
  Result<void> set_fullscreen(bool on) const;
  Result<void> maximize() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_focused() const;
  Result<bool> is_visible() const;
  Result<std::string> title() const;
  std::optional<std::string> webview_label() const;
  backend::NativeWindow* native() const { return native_.get(); }

 private:
  std::shared_ptr<backend::NativeWindow> native_;
};

class WebView {
 public:
  WebView() = default;
  WebView(std::string label, Window window, std::shared_ptr<Runtime> runtime = nullptr)
      : label_(std::move(label)), window_(std::move(window)), runtime_(std::move(runtime)) {}

  const std::string& label() const { return label_; }
  const Window& window() const { return window_; }
  // A window's own web view carries the window's label.
  bool is_window_own() const { return window_.valid() && window_.label() == label_; }
  // The application the web view belongs to (include kerangka/app.hpp); an
  // empty handle for a web view made outside a running shell.
  App app() const;

 private:
  std::string label_;
  Window window_;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace kerangka
