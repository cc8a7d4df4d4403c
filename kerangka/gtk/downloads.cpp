// Downloads are saved at once, without a prompt, in the user's download
// folder under the server's suggested name, made unique so that no existing
// file is replaced.
#include <string>

#include <glib/gstdio.h>

#include "download_name.hpp"
#include "gtk_backend.hpp"

namespace kerangka::gtk {

namespace {

std::string download_folder() {
  if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  g_autofree gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string path = detail::unique_file_path(folder, detail::plain_file_name(suggested ? suggested : ""),
                                                    [](const std::string& p) {
                                                      GStatBuf st;
                                                      return g_lstat(p.c_str(), &st) == 0;
                                                    });
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return FALSE;
  // Should the name be taken between the check and the write, the download
  // fails rather than replace the file.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace kerangka::gtk
