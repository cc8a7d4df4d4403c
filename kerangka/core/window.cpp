/*
 * Window is a thin handle: every accessor and command forwards straight to the backend object held
 * in native_ and returns that object's Result or value unchanged, with no checks or caching here,
 * so every error and all window state come from the backend.
 */
#include "kerangka/window.hpp"

#include "kerangka/backend.hpp"

namespace kerangka {

const std::string& Window::label() const { return native_->label(); }
Result<bool> Window::is_fullscreen() const { return native_->is_fullscreen(); }
Result<void> Window::set_fullscreen(bool on) const { return native_->set_fullscreen(on); }
Result<void> Window::maximize() const { return native_->maximize(); }
Result<void> Window::unminimize() const { return native_->unminimize(); }
Result<void> Window::set_focus() const { return native_->set_focus(); }
Result<bool> Window::is_maximized() const { return native_->is_maximized(); }
Result<bool> Window::is_minimized() const { return native_->is_minimized(); }
Result<bool> Window::is_focused() const { return native_->is_focused(); }
Result<bool> Window::is_visible() const { return native_->is_visible(); }
Result<std::string> Window::title() const { return native_->title(); }
std::optional<std::string> Window::webview_label() const { return native_->webview_label(); }

}  // namespace kerangka
