#pragma once
// The keys and mouse buttons a browser window acts on by itself (reload,
// back and forward, print, find in page), for a web view whose engine leaves
// them to its embedder. Each acts only when the page has not prevented the
// default action of the key, and only on a real key press or click.
#include <deque>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "signal_connection.hpp"

namespace kerangka::gtk {

class FindBar;

enum class BrowserAction {
  Reload,
  ReloadBypassingCache,
  Back,
  Forward,
  Print,
  Find,
  FindNext,
  FindPrevious,
  LeftToPage,  // the page's own scripts handle it (F11: the bridge script)
  Off,         // switched off in this window (developer tools, zoom)
};

class BrowserKeys {
 public:
  BrowserKeys(WebKitWebView* view, FindBar& find_bar);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

 private:
  // A press whose action waits for the page's word on it.
  struct Pending {
    BrowserAction action;
    const char* page_name;  // how the page script names the input
    guint32 time;           // the native event's time, to tell a repeat of the same event
    gint64 since;           // monotonic clock, microseconds
  };

  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, BrowserKeys* self);
  static gboolean on_key_unhandled(GtkWidget* widget, GdkEventKey* event, BrowserKeys* self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, BrowserKeys* self);
  static void on_page_verdict(WebKitUserContentManager* content, WebKitJavascriptResult* result, BrowserKeys* self);
  static gboolean on_find_bar_key(GtkWidget* widget, GdkEventKey* event, BrowserKeys* self);
  static gboolean print_now(gpointer data);
  static void on_view_destroy(GtkWidget* view, BrowserKeys* self);

  void wait_for_page(BrowserAction action, const char* page_name, guint32 time);
  void perform(BrowserAction action);

  WebKitWebView* view_;  // null once the view is destroyed
  FindBar& find_bar_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::deque<Pending> pending_;
  guint print_idle_ = 0;
  GObjectPtr<WebKitPrintOperation> print_;
  std::vector<SignalConnection> connections_;
};

}  // namespace kerangka::gtk
