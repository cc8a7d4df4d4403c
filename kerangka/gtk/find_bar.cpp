/*
 * Lays a find panel over the web view and drives the engine's find controller from it. The view
 * goes into an overlay, and a revealer holding the entry, a match count and previous, next and
 * close buttons slides down at the top right. search() starts a search and a count; the controller
 * reports back through its signals, and show_count writes the label. searched_ holds the text last
 * searched, so step can choose between a fresh search and the next or previous match. Once the
 * view is destroyed, view_ is null and every method that would reach the view or controller
 * returns early.
 */
#include "find_bar.hpp"


namespace kerangka::gtk {

namespace {

// Wrap-around makes the next match after the last one the first again.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Counting stops past this many; show_count reports any larger count as more than this number.
constexpr guint kMaxMatches = 1000;

GtkWidget* icon_button(const char* icon, const char* label) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, label);
  // Clicking the button leaves the keyboard focus in the entry; the accessible name stands in for
  // the missing text label.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  atk_object_set_name(gtk_widget_get_accessible(button), label);
  return button;
}

std::string entry_text(GtkWidget* entry) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  // An empty string rather than null, so callers can compare at once.
  return text ? text : "";
}

}  // namespace

// The view now lives inside the overlay, so the overlay, not the view, is what goes into the
// window.
FindBar::FindBar(WebKitWebView* view) : view_(view), controller_(webkit_web_view_get_find_controller(view)) {
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view));

  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Cari di halaman");
  atk_object_set_name(gtk_widget_get_accessible(entry_), "Cari di halaman");
  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  previous_ = icon_button("go-up-symbolic", "Sebelumnya");
  next_ = icon_button("go-down-symbolic", "Berikutnya");
  close_ = icon_button("window-close-symbolic", "Tutup");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  g_object_set(box, "margin", 6, nullptr);
  for (GtkWidget* child : {entry_, count_, previous_, next_, close_}) {
    gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
  }
  // A framed, opaque panel in the theme's colours, a little off the edges.
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), GTK_STYLE_CLASS_BACKGROUND);
  gtk_container_add(GTK_CONTAINER(frame), box);

  revealer_ = gtk_revealer_new();
  // Slides down from the top edge, aligned to the end side and 24 pixels in from it.
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  gtk_widget_set_halign(revealer_, GTK_ALIGN_END);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_START);
  gtk_widget_set_margin_end(revealer_, 24);
  gtk_container_add(GTK_CONTAINER(revealer_), frame);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), revealer_);

  connections_.emplace_back(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
  connections_.emplace_back(entry_, "search-changed", G_CALLBACK(on_search_changed), this);
  connections_.emplace_back(previous_, "clicked", G_CALLBACK(on_previous_clicked), this);
  connections_.emplace_back(next_, "clicked", G_CALLBACK(on_next_clicked), this);
  connections_.emplace_back(close_, "clicked", G_CALLBACK(on_close_clicked), this);
  // The engine answers searches asynchronously; these two signals carry the results to show_count.
  connections_.emplace_back(controller_, "counted-matches", G_CALLBACK(on_counted), this);
  connections_.emplace_back(controller_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
  connections_.emplace_back(view_, "destroy", G_CALLBACK(on_view_destroy), this);
}

// Selecting all lets typing replace the old text; a search runs only if nothing was searched since
// the last close, so reopening highlights the entry's text again.
void FindBar::open() {
  if (!view_) return;
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  if (searched_.empty()) search();
}

void FindBar::find_next() { step(false); }

void FindBar::find_previous() { step(true); }

// Clearing searched_ makes the next open or step start a fresh search; the panel hides even when
// the view is gone.
void FindBar::close() {
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  searched_.clear();
  if (!view_) return;
  // Ends the engine's search before focus returns to the page.
  webkit_find_controller_search_finish(controller_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The first match of a new text (or of the same text after the bar was
// closed), else the next or previous one.
void FindBar::step(bool backwards) {
  if (!view_) return;
  const std::string text = entry_text(entry_);
  // With nothing to search, the bar opens for typing instead.
  if (text.empty()) {
    open();
    return;
  }
  // With "foo" typed, "foo" searched and the bar shown, the step moves to the next match; with the
  // bar hidden or "fob" typed, the search starts over.
  if (text != searched_ || !gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_))) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
    search();
    return;
  }
  if (backwards) {
    webkit_find_controller_search_previous(controller_);
  } else {
    webkit_find_controller_search_next(controller_);
  }
}

void FindBar::search() {
  if (!view_) return;
  const std::string text = entry_text(entry_);
  // Recorded even when empty, so open() and step() see that this text was searched.
  searched_ = text;
  if (text.empty()) {
    webkit_find_controller_search_finish(controller_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // Searching and counting are separate calls; the count comes back through counted-matches.
  webkit_find_controller_search(controller_, text.c_str(), kFindOptions, kMaxMatches);
  webkit_find_controller_count_matches(controller_, text.c_str(), kFindOptions, kMaxMatches);
}

void FindBar::show_count(guint count) {
  // 0 shows the not-found text, 1001 the more-than text with 1000, and 5 shows the count itself.
  if (count == 0) {
    gtk_label_set_text(GTK_LABEL(count_), "Tidak ditemukan");
  } else if (count > kMaxMatches) {
    g_autofree gchar* text = g_strdup_printf("Lebih dari %u hasil", kMaxMatches);
    gtk_label_set_text(GTK_LABEL(count_), text);
  } else {
    g_autofree gchar* text = g_strdup_printf("%u hasil", count);
    gtk_label_set_text(GTK_LABEL(count_), text);
  }
}

// Enter and Shift+Enter step through the matches, Escape closes; the browser
// keys (F3, Ctrl+G, ...) are handled after this.
gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, FindBar* self) {
  // Only Ctrl, Shift, Alt and the like count; lock keys do not.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (modifiers != 0) return FALSE;
      self->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (modifiers == GDK_SHIFT_MASK) {
        self->find_previous();
        return TRUE;
      }
      // Enter with any other modifier goes on to the handlers after this one.
      if (modifiers != 0) return FALSE;
      self->find_next();
      return TRUE;
    default:
      return FALSE;
  }
}

void FindBar::on_search_changed(GtkSearchEntry*, FindBar* self) {
  // Edits made while the bar is hidden start no search; the next step sees a new text and searches
  // then.
  if (gtk_revealer_get_reveal_child(GTK_REVEALER(self->revealer_))) self->search();
}

void FindBar::on_counted(WebKitFindController*, guint count, FindBar* self) { self->show_count(count); }

void FindBar::on_not_found(WebKitFindController*, FindBar* self) { self->show_count(0); }

void FindBar::on_previous_clicked(GtkButton*, FindBar* self) { self->find_previous(); }

void FindBar::on_next_clicked(GtkButton*, FindBar* self) { self->find_next(); }

void FindBar::on_close_clicked(GtkButton*, FindBar* self) { self->close(); }

// With the view gone (a page's window.close()) there is nothing to search.
void FindBar::on_view_destroy(GtkWidget*, FindBar* self) {
  self->view_ = nullptr;
  // The controller belongs to the view and is not used after this.
  self->controller_ = nullptr;
}

}  // namespace kerangka::gtk
