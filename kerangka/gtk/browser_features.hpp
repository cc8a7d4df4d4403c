#pragma once
// What a browser window does around its page that the engine leaves to its
// embedder: the browser keys, find in page, permission questions and the
// file chooser.
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser_keys.hpp"
#include "file_chooser.hpp"
#include "find_bar.hpp"
#include "permission_prompt.hpp"

namespace kerangka::gtk {

class BrowserFeatures {
 public:
  // Puts the view under the find bar; widget() goes into the window.
  explicit BrowserFeatures(WebKitWebView* view) : view_(view), find_bar_(view) {}

  GtkWidget* widget() const { return find_bar_.widget(); }

  // Connects the handlers, once the view is in its window.
  void connect() {
    keys_.emplace(view_, find_bar_);
    permissions_.emplace(view_);
    file_chooser_.emplace(view_);
  }

 private:
  WebKitWebView* view_;
  FindBar find_bar_;
  std::optional<BrowserKeys> keys_;
  std::optional<PermissionPrompt> permissions_;
  std::optional<FileChooser> file_chooser_;
};

}  // namespace kerangka::gtk
