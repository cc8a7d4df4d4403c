/*
 * Gives tests a NativeWindow with no display behind it. Each query returns a public field or a
 * fixed value. Each fail_* flag makes its query or setter return a Runtime error with a fixed
 * message. Setters change the public state only when they succeed, and webview_label reports the
 * same label the window was built with.
 */
#pragma once
// A native window whose answers a test sets, for code that needs a window
// and no display.
#include <optional>
#include <string>

#include "kerangka/backend.hpp"

namespace testing_support {

class FakeWindow final : public kerangka::backend::NativeWindow {
 public:
  explicit FakeWindow(std::string label, std::string title = "t") : label_(std::move(label)), title_(std::move(title)) {}

  const std::string& label() const override { return label_; }
  std::optional<std::string> webview_label() const override { return label_; }
  kerangka::Result<bool> is_fullscreen() override {
    if (fail_query) return kerangka::make_error(kerangka::ErrorKind::Runtime, "failed to receive message from webview");
    return fullscreen;
  }
  kerangka::Result<void> set_fullscreen(bool on) override {
    if (fail_set) return kerangka::make_error(kerangka::ErrorKind::Runtime, "failed to send message to the webview");
    fullscreen = on;
    ++set_calls;
    return kerangka::ok();
  }
  // maximize_calls goes up before the failure check, so a failed maximize still counts.
  // set_fullscreen bumps set_calls only after it succeeds.
  kerangka::Result<void> maximize() override {
    ++maximize_calls;
    if (fail_maximize) return kerangka::make_error(kerangka::ErrorKind::Runtime, "no");
    maximized = true;
    return kerangka::ok();
  }
  kerangka::Result<void> unminimize() override { return kerangka::ok(); }
  kerangka::Result<void> set_focus() override { return kerangka::ok(); }
  kerangka::Result<bool> is_maximized() override { return maximized; }
  kerangka::Result<bool> is_minimized() override { return false; }
  kerangka::Result<bool> is_focused() override { return true; }
  kerangka::Result<bool> is_visible() override {
    if (fail_visible) return kerangka::make_error(kerangka::ErrorKind::Runtime, "failed to receive message from webview");
    return true;
  }
  kerangka::Result<std::string> title() override { return title_; }
  void hide() override {}

  // Starts true, so is_fullscreen answers true until a test or a successful set_fullscreen changes
  // it.
  bool fullscreen = true;
  bool maximized = false;
  bool fail_query = false;
  bool fail_set = false;
  bool fail_maximize = false;
  bool fail_visible = false;
  int set_calls = 0;
  int maximize_calls = 0;

 private:
  std::string label_;
  std::string title_;
};

}  // namespace testing_support
