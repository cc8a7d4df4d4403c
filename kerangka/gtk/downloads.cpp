// Downloads are saved at once, without a prompt, in the user's download
// folder under the server's suggested name, made unique so that no existing
// file is replaced. The engine writes into a private folder of the download's
// own (see download_file.hpp); a download that cannot be saved says so in
// one line on standard error and leaves nothing behind.
#include <cstdio>
#include <optional>
#include <string>

#include <glib/gstdio.h>

#include "download_file.hpp"
#include "download_name.hpp"
#include "gtk_backend.hpp"
#include "user_folders.hpp"

namespace kerangka::gtk {

namespace {

constexpr const char* kStateKey = "kerangka-download";

// What the handlers know of one download, kept on the download object.
struct DownloadState {
  std::string name;  // for reports
  std::optional<DownloadFile> file;
  std::optional<std::string> failure;
};

DownloadState& state_of(WebKitDownload* download) {
  auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
  if (!state) {
    state = new DownloadState;
    g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
  }
  return *state;
}

// The XDG download folder, else "Downloads" in the home folder; never a
// path relative to the working folder.
std::optional<std::string> download_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && folder[0] == '/') return folder;
  auto home = user_home();
  if (!home) return std::nullopt;
  return *home + "/Downloads";
}

// One line, whatever the engine's message holds.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

void report_failure(WebKitDownload* download, const DownloadState& state, const std::string& reason) {
  std::string name = state.name;
  if (name.empty()) {
    // Failed before the server suggested a name: the address names it.
    WebKitURIRequest* request = webkit_download_get_request(download);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    name = uri ? uri : "download";
  }
  const std::string line =
      "kerangka: the download \"" + one_line(name) + "\" was not saved: " + one_line(reason) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadState& state = state_of(download);
  state.name = detail::numbered_file_name(detail::plain_file_name(suggested ? suggested : ""), 0);
  const auto folder = download_folder();
  if (folder) g_mkdir_with_parents(folder->c_str(), 0700);
  auto file = folder ? DownloadFile::begin(*folder, state.name)
                     : Result<DownloadFile>(make_error(ErrorKind::Io, "there is no absolute home folder"));
  g_autofree gchar* uri = file ? g_filename_to_uri(file->part_path().c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {
    state.failure = file ? "the download folder's path is not a valid file name" : file.error().message;
    // Handled, so the engine does not fall back to a destination of its own.
    webkit_download_cancel(download);
    return TRUE;
  }
  state.file.emplace(std::move(*file));
  // The private folder is new and empty; a file there that is not the
  // engine's own is not to be replaced either.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  DownloadState& state = state_of(download);
  if (!state.failure) state.failure = error && error->message ? error->message : "the download failed";
}

// Emitted once at the end, after `failed` when the download failed.
void on_finished(WebKitDownload* download, gpointer) {
  DownloadState& state = state_of(download);
  if (state.failure) {
    report_failure(download, state, *state.failure);
  } else if (!state.file) {
    report_failure(download, state, "the download ended without a destination");
  } else if (auto saved = state.file->finish(); !saved) {
    report_failure(download, state, saved.error().message);
  }
  // Drops the state, and with it whatever the download left behind.
  g_object_set_data(G_OBJECT(download), kStateKey, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace kerangka::gtk
