#pragma once
// The file chooser a page's file input opens: a filter built from the
// input's `accept` list comes first, "Semua berkas" (all files) stays
// available, and multiple selection follows the input.
//
// The engine passes a chooser request only the accepted MIME types; the
// extensions (".xlsx") are read from the input itself by a script in the
// shell's world when the input is clicked, just before the request comes.
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "signal_connection.hpp"

namespace kerangka::gtk {

class FileChooser {
 public:
  explicit FileChooser(WebKitWebView* view);
  ~FileChooser();
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

 private:
  // What the clicked file input accepts, as its attribute says.
  struct InputHint {
    std::string accept;
    bool multiple = false;
    gint64 since = 0;  // monotonic clock, microseconds
  };

  static void on_input_clicked(WebKitUserContentManager* content, WebKitJavascriptResult* result, FileChooser* self);
  static gboolean on_run(WebKitWebView* view, WebKitFileChooserRequest* request, FileChooser* self);
  static void on_response(GtkNativeDialog* dialog, gint response, FileChooser* self);
  static void on_view_destroy(GtkWidget* view, FileChooser* self);

  void close_dialog();

  WebKitWebView* view_;  // null once the view is destroyed
  GObjectPtr<WebKitUserContentManager> content_;
  std::optional<InputHint> hint_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  GObjectPtr<WebKitFileChooserRequest> request_;
  std::vector<SignalConnection> dialog_connections_;
  std::vector<SignalConnection> connections_;
};

}  // namespace kerangka::gtk
