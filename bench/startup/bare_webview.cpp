// The engine's floor for the start-up benchmark: a bare WebKitGTK window,
// full screen, that shows the same loader page (the same embedded bytes)
// from a custom scheme, with nothing of the shell around it but the shell's
// choice of rendering path, so that the comparison stays like for like.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "embedded_assets.hpp"
#include "kerangka/assets.hpp"
#include "render_settings.hpp"

namespace {

kerangka::AssetProvider* assets = nullptr;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = (path && std::strcmp(path, "/") != 0 && *path) ? path : "/index.html";
  auto content = assets->get_asset(key);
  if (!content) content = assets->get_asset("/index.html");
  const bool png = key.size() > 4 && key.compare(key.size() - 4, 4, ".png") == 0;
  GBytes* bytes = g_bytes_new(content->data(), content->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(content->size()),
                                   png ? "image/png" : "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  kerangka::AssetProvider provider(veltaro::embedded_asset_table());
  assets = &provider;

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "kerangka", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kerangka");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kerangka");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 860);
  gtk_window_fullscreen(GTK_WINDOW(window));
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  kerangka::gtk::apply_render_path(settings);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kerangka://localhost/");
  gtk_main();
  return 0;
}
