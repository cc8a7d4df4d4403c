#pragma once
// Find in page: a small bar over the top right of the page with a search
// entry, the number of matches and buttons for the previous and next match.
// The engine's find controller searches and highlights.
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "signal_connection.hpp"

namespace kerangka::gtk {

class FindBar {
 public:
  // Puts `view` under the bar; widget() is what goes into the window.
  explicit FindBar(WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* widget() const { return overlay_; }
  GtkWidget* entry() const { return entry_; }

  // Shows the bar with the focus in its entry, the last search selected.
  void open();
  // The next or previous match of the entry's text; opens the bar when there
  // is nothing to search for yet.
  void find_next();
  void find_previous();
  // Hides the bar, clears the highlights and gives the focus back to the page.
  void close();

 private:
  static gboolean on_entry_key(GtkWidget* widget, GdkEventKey* event, FindBar* self);
  static void on_search_changed(GtkSearchEntry* entry, FindBar* self);
  static void on_counted(WebKitFindController* controller, guint count, FindBar* self);
  static void on_not_found(WebKitFindController* controller, FindBar* self);
  static void on_previous_clicked(GtkButton* button, FindBar* self);
  static void on_next_clicked(GtkButton* button, FindBar* self);
  static void on_close_clicked(GtkButton* button, FindBar* self);
  static void on_view_destroy(GtkWidget* view, FindBar* self);

  void search();
  void step(bool backwards);
  void show_count(guint count);

  WebKitWebView* view_;               // null once the view is destroyed
  WebKitFindController* controller_;  // owned by the view
  GtkWidget* overlay_ = nullptr;      // these are owned by the window once placed
  GtkWidget* revealer_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  GtkWidget* previous_ = nullptr;
  GtkWidget* next_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::string searched_;  // the text the controller searches now; empty when idle
  std::vector<SignalConnection> connections_;
};

}  // namespace kerangka::gtk
