#pragma once
// One top-level window of the shell, holding a container child window that
// its content (the web view) fills.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fullscreen.hpp"
#include "holders.hpp"
#include "kerangka/backend.hpp"
#include "view_host.hpp"

namespace kerangka::win32 {

class Win32Engine;

class TopWindow final : public backend::NativeWindow, public std::enable_shared_from_this<TopWindow> {
 public:
  // Makes the window as `wanted` asks: placed and sized, full screen when
  // asked, shown and brought to the foreground. Its container is empty.
  static Result<std::shared_ptr<TopWindow>> create(Win32Engine& engine, const backend::WindowSpec& wanted,
                                                  std::optional<UniqueIcon> icon);

  TopWindow(Win32Engine& engine, const backend::WindowSpec& wanted, std::optional<UniqueIcon> icon);
  ~TopWindow() override;
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;

  HWND handle() const { return window_; }
  HWND container() const { return container_; }
  // The content is in place: the window is the shell's from now on.
  void attach_view(std::unique_ptr<ViewHost> view);
  // Ends a window the shell never got (its content failed), without telling it.
  void destroy_unannounced();
  // A page closed itself: the container and its content go, the window
  // stays, empty. Done from the loop, not from inside the content's event.
  void close_container();

  // ---- backend::NativeWindow ----
  const std::string& label() const override { return label_; }
  std::optional<std::string> webview_label() const override;
  Result<bool> is_fullscreen() override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> maximize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_focused() override;
  Result<bool> is_visible() override;
  Result<std::string> title() override;
  void hide() override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_container();
  void end_view();
  void on_destroyed();
  Error gone() const;

  Win32Engine& engine_;
  std::string label_;
  std::string webview_label_;
  std::optional<std::pair<double, double>> min_size_;
  std::optional<UniqueIcon> icon_;  // outlives the window that shows it
  HWND window_ = nullptr;           // destroyed by the user or by this object
  HWND container_ = nullptr;        // a child of window_
  std::unique_ptr<ViewHost> view_;
  BorderlessFullscreen fullscreen_;
  bool attached_ = false;       // the shell knows the window
  bool close_deferred_ = false;  // a close came while the content was being made
};

}  // namespace kerangka::win32
