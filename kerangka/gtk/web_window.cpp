#include "web_window.hpp"

#include <algorithm>
#include <cstring>

#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"

namespace kerangka::gtk {

namespace {

constexpr const char* kWindowKey = "kerangka-window";

// Drags that come from another program and carry files or links. They are
// refused so that a dropped file never reaches (or navigates) the page;
// drags inside the page keep working.
bool is_external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

// A middle click, or a click with Ctrl or Shift, on a link asks for a new
// window; like every request for a new window it is refused, and the page
// does not follow the link either.
bool asks_for_new_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_mouse_button(action) == 2 ||
         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

GdkPixbuf* pixbuf_from(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  g_autoptr(GBytes) bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                   static_cast<int>(image.height), static_cast<int>(image.width) * 4);
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

WebWindow::WebWindow(GtkBackend& backend, std::string label, std::string webview_label)
    : backend_(backend), label_(std::move(label)), webview_label_(std::move(webview_label)) {}

WebWindow::~WebWindow() {
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
}

Result<std::shared_ptr<WebWindow>> WebWindow::create(GtkBackend& backend, const backend::WindowSpec& wanted) {
  auto self = std::make_shared<WebWindow>(backend, wanted.label, wanted.webview_label);
  if (wanted.icon) {
    g_autoptr(GdkPixbuf) icon = pixbuf_from(*wanted.icon);
    if (!icon) return make_error(ErrorKind::Runtime, "the window icon could not be converted");
  }
  self->build_window(wanted);
  if (!self->window_) return make_error(ErrorKind::Runtime, "the native window could not be created");
  self->build_webview(wanted);
  if (!self->view_) {
    gtk_widget_destroy(self->window_);
    return make_error(ErrorKind::Runtime, "the web view could not be created");
  }
  self->connect_signals();
  gtk_widget_show_all(self->window_);
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  webkit_web_view_load_uri(self->view_, wanted.start_url.c_str());
  return self;
}

void WebWindow::build_window(const backend::WindowSpec& attributes) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, attributes.title.c_str());

  int width = static_cast<int>(attributes.width);
  int height = static_cast<int>(attributes.height);
  if (attributes.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(attributes.min_size->first);
    geometry.min_height = static_cast<int>(attributes.min_size->second);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    width = std::max(width, geometry.min_width);
    height = std::max(height, geometry.min_height);
  }
  gtk_window_set_default_size(window, width, height);

  if (attributes.center) {
    // Centred in the primary monitor's work area (the halvings truncate
    // toward zero, so a window larger than the area gets a negative offset).
    if (GdkMonitor* monitor = primary_monitor()) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
  }
  if (attributes.icon) {
    g_autoptr(GdkPixbuf) icon = pixbuf_from(*attributes.icon);
    if (icon) gtk_window_set_icon(window, icon);
  }
  // Requested before the window is mapped, so it opens full screen and the
  // window manager keeps the centred placement to return to.
  if (attributes.fullscreen) {
    gtk_window_fullscreen(window);
    fullscreen_ = true;
  }
}

void WebWindow::build_webview(const backend::WindowSpec& setup) {
  // The view the engine started early, or a new one made the same way.
  GObjectPtr<WebKitWebView> made = backend_.take_started_view();
  if (!made) made = make_web_view(backend_.web_context());
  if (!made) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(made.get());
  auto add_script = [&](const char* source) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  };
  add_script(channel_script());
  for (const auto& script : setup.scripts) add_script(script.c_str());

  view_ = made.get();
  GtkWidget* view = GTK_WIDGET(view_);
  g_object_set_data_full(G_OBJECT(view), kWindowKey, new std::weak_ptr<WebWindow>(weak_from_this()),
                         [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
  features_ = std::make_unique<BrowserFeatures>(view_);
  gtk_container_add(GTK_CONTAINER(window_), features_->widget());  // the window holds the view from now on
}

// Every signal the window and its web view answer, in one place.
void WebWindow::connect_signals() {
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_view_event), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  features_->connect();
}

std::shared_ptr<WebWindow> WebWindow::from_view(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* weak = static_cast<std::weak_ptr<WebWindow>*>(g_object_get_data(G_OBJECT(view), kWindowKey));
  return weak ? weak->lock() : nullptr;
}

void WebWindow::on_window_destroy(GtkWidget*, WebWindow* self) {
  // The runtime may drop its record (and so this object) from inside the
  // host call; keep it alive until the handler is done.
  auto keep = self->shared_from_this();
  if (self->view_) g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  self->view_ = nullptr;
  self->window_ = nullptr;
  self->backend_.host().on_window_destroyed(self->label_);
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, WebWindow* self) {
  const auto changed = event->changed_mask;
  const auto state = event->new_window_state;
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) self->maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (changed & GDK_WINDOW_STATE_ICONIFIED) self->minimized_ = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// A page's window.close() ends the web view only; the window stays, empty.
void WebWindow::on_view_destroy(GtkWidget*, WebWindow* self) { self->view_ = nullptr; }

void WebWindow::on_close(WebKitWebView* view, WebWindow*) { gtk_widget_destroy(GTK_WIDGET(view)); }

// Navigation is always allowed and new windows never open; responses keep
// the engine's own decision (show, or download what it cannot show).
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     WebWindow*) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (asks_for_new_window(action)) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// An address of a scheme the engine cannot show (mailto:, tel:, ...) leaves
// the page as it was instead of replacing it with an error page; other
// failures keep the engine's error page.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, WebWindow*) {
  const bool unshowable = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
                          g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
  return unshowable ? TRUE : FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, WebWindow*) { return nullptr; }

// An element's HTML full screen takes the whole window with it, both ways.
// The engine's own handling (which follows) does the same to the top-level.
gboolean WebWindow::on_enter_fullscreen(WebKitWebView*, WebWindow* self) {
  (void)self->set_fullscreen(true);
  return FALSE;
}

gboolean WebWindow::on_leave_fullscreen(WebKitWebView*, WebWindow* self) {
  (void)self->set_fullscreen(false);
  return FALSE;
}

void WebWindow::on_zoom_changed(WebKitWebView* view, GParamSpec*, WebWindow*) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// Pinch gestures would scale the page; they are swallowed.
gboolean WebWindow::on_view_event(GtkWidget*, GdkEvent* event, WebWindow*) {
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

gboolean WebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, WebWindow*) {
  if (!is_external_file_drag(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean WebWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, WebWindow*) {
  if (!is_external_file_drag(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void WebWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, WebWindow*) {
  if (is_external_file_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

Error WebWindow::gone() const { return make_error(ErrorKind::Runtime, "the window `" + label_ + "` has been closed"); }

Result<bool> WebWindow::is_fullscreen() {
  if (!window_) return gone();
  return fullscreen_;
}

Result<void> WebWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return gone();
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  fullscreen_ = fullscreen;
  return ok();
}

Result<void> WebWindow::maximize() {
  if (!window_) return gone();
  gtk_window_maximize(GTK_WINDOW(window_));
  maximized_ = true;
  return ok();
}

Result<void> WebWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(GTK_WINDOW(window_));
  minimized_ = false;
  return ok();
}

Result<void> WebWindow::set_focus() {
  if (!window_) return gone();
  gtk_window_present(GTK_WINDOW(window_));
  return ok();
}

Result<bool> WebWindow::is_maximized() {
  if (!window_) return gone();
  return maximized_;
}

Result<bool> WebWindow::is_minimized() {
  if (!window_) return gone();
  return minimized_;
}

Result<bool> WebWindow::is_focused() {
  if (!window_) return gone();
  return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> WebWindow::is_visible() {
  if (!window_) return gone();
  return gtk_widget_get_visible(window_) != FALSE;
}

Result<std::string> WebWindow::title() {
  if (!window_) return gone();
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(title ? title : "");
}

std::optional<std::string> WebWindow::webview_label() const {
  if (!view_) return std::nullopt;
  return webview_label_;
}

void WebWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}

}  // namespace kerangka::gtk
