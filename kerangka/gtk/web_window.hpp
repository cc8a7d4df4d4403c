#pragma once
// One top-level GTK window holding one WebKitGTK web view.
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser_features.hpp"
#include "kerangka/backend.hpp"

namespace kerangka::gtk {

class GtkBackend;

class WebWindow final : public backend::NativeWindow, public std::enable_shared_from_this<WebWindow> {
 public:
  static Result<std::shared_ptr<WebWindow>> create(GtkBackend& backend, const backend::WindowSpec& wanted);
  // The window that holds `view`, while both exist.
  static std::shared_ptr<WebWindow> from_view(WebKitWebView* view);

  WebWindow(GtkBackend& backend, std::string label, std::string webview_label);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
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
  std::optional<std::string> webview_label() const override;
  void hide() override;

 private:
  void build_window(const backend::WindowSpec& wanted);
  void build_webview(const backend::WindowSpec& wanted);
  void connect_signals();

  // Signal handlers; GTK calls them with this object as user data.
  static void on_window_destroy(GtkWidget* widget, WebWindow* self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, WebWindow* self);
  static void on_view_destroy(GtkWidget* widget, WebWindow* self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, WebWindow* self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 WebWindow* self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, WebWindow* self);
  static void on_close(WebKitWebView* view, WebWindow* self);
  static gboolean on_enter_fullscreen(WebKitWebView* view, WebWindow* self);
  static gboolean on_leave_fullscreen(WebKitWebView* view, WebWindow* self);
  static void on_zoom_changed(WebKitWebView* view, GParamSpec* pspec, WebWindow* self);
  static gboolean on_view_event(GtkWidget* widget, GdkEvent* event, WebWindow* self);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 WebWindow* self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               WebWindow* self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, WebWindow* self);

  Error gone() const;

  GtkBackend& backend_;
  std::string label_;
  std::string webview_label_;
  GtkWidget* window_ = nullptr;     // owned by GTK's list of top-levels
  WebKitWebView* view_ = nullptr;   // owned by the window
  // The state last requested or reported by the window manager: requests
  // made here count at once, so a query right after a change sees it.
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  // Browser keys, find in page, permission questions, the file chooser.
  std::unique_ptr<BrowserFeatures> features_;
};

}  // namespace kerangka::gtk
