#pragma once
// Handles to the shell's windows and web views. Handles are cheap to copy and
// stay valid after the native object is gone (operations then fail).
#include <memory>
#include <optional>
#include <string>

#include "kerangka/result.hpp"

namespace kerangka {

class App;
namespace detail {
struct Runtime;
}

// Implemented by each backend.
class WindowImpl {
 public:
  virtual ~WindowImpl() = default;
  virtual const std::string& label() const = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<std::string> title() = 0;
  // The label of the web view inside the window, when it still has one.
  virtual std::optional<std::string> webview_label() const = 0;
};

class Window {
 public:
  Window() = default;
  explicit Window(std::shared_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}

  bool valid() const { return impl_ != nullptr; }
  const std::string& label() const { return impl_->label(); }
  Result<bool> is_fullscreen() const { return impl_->is_fullscreen(); }
  Result<void> set_fullscreen(bool on) const { return impl_->set_fullscreen(on); }
  Result<void> maximize() const { return impl_->maximize(); }
  Result<void> unminimize() const { return impl_->unminimize(); }
  Result<void> set_focus() const { return impl_->set_focus(); }
  Result<bool> is_maximized() const { return impl_->is_maximized(); }
  Result<bool> is_minimized() const { return impl_->is_minimized(); }
  Result<bool> is_focused() const { return impl_->is_focused(); }
  Result<bool> is_visible() const { return impl_->is_visible(); }
  Result<std::string> title() const { return impl_->title(); }
  std::optional<std::string> webview_label() const { return impl_->webview_label(); }
  WindowImpl* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<WindowImpl> impl_;
};

class WebView {
 public:
  WebView() = default;
  WebView(std::string label, Window window, std::shared_ptr<detail::Runtime> runtime = nullptr)
      : label_(std::move(label)), window_(std::move(window)), runtime_(std::move(runtime)) {}

  const std::string& label() const { return label_; }
  const Window& window() const { return window_; }
  // A window's own web view carries the window's label.
  bool is_window_own() const { return window_.valid() && window_.label() == label_; }
  // The application the web view belongs to (include kerangka/app.hpp); an
  // empty handle for a web view made outside a running shell.
  App app() const;
  const std::shared_ptr<detail::Runtime>& runtime() const { return runtime_; }

 private:
  std::string label_;
  Window window_;
  std::shared_ptr<detail::Runtime> runtime_;
};

}  // namespace kerangka
