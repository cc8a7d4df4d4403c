#pragma once
// Questions for a page's permission requests (notifications, location,
// camera, microphone, reading the clipboard): a small modal question naming
// the site and the permission. Answers are kept per site and permission for
// as long as the window lives, never on disk. A request made while the
// window is not focused is denied without a question; other kinds of request
// keep the engine's own handling.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "signal_connection.hpp"

namespace kerangka::gtk {

class PermissionPrompt {
 public:
  explicit PermissionPrompt(WebKitWebView* view);
  ~PermissionPrompt();
  PermissionPrompt(const PermissionPrompt&) = delete;
  PermissionPrompt& operator=(const PermissionPrompt&) = delete;

  enum class Kind { Notifications, Geolocation, Camera, Microphone, ClipboardRead };

 private:
  struct Question {
    GObjectPtr<WebKitPermissionRequest> request;
    std::string origin;
    std::vector<Kind> kinds;
  };

  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, PermissionPrompt* self);
  static void on_response(GtkDialog* dialog, gint response, PermissionPrompt* self);
  static void on_dialog_destroy(GtkWidget* dialog, PermissionPrompt* self);
  static gboolean on_dialog_key(GtkWidget* dialog, GdkEventKey* event, PermissionPrompt* self);
  static void on_view_destroy(GtkWidget* view, PermissionPrompt* self);

  std::optional<bool> known_answer(const Question& question) const;
  void ask_next();
  void show(const Question& question);
  void close_dialog();

  WebKitWebView* view_;  // null once the view is destroyed
  std::map<std::pair<std::string, Kind>, bool> answers_;
  std::deque<Question> waiting_;  // the front one is being asked while the dialog is up
  GObjectPtr<GtkWidget> dialog_;
  std::vector<SignalConnection> dialog_connections_;
  std::vector<SignalConnection> connections_;
};

}  // namespace kerangka::gtk
