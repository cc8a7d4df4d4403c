/*
 * Keeps a page's file chooser in step with the file input that opened it, using two sources that
 * meet in on_run. A script in the shell's world reports each click on a file input, and
 * on_input_clicked stores that as a timed hint. When the engine asks for a chooser, on_run takes
 * the hint once and builds a modal native dialog with a filter from the accept list and an
 * all-files filter. It holds the dialog and the request until on_response answers the request and
 * close_dialog destroys the dialog. Destroying the view or this object cancels any request still
 * open.
 */
#include "file_chooser.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "accept_list.hpp"
#include "shell_world.hpp"

namespace kerangka::gtk {

namespace {

// Must match the handlers.kerangkaFileInput name in kInputScript; the constructor registers it and
// builds the signal detail it listens on from it.
constexpr const char* kInputHandler = "kerangkaFileInput";
// Caps the accept text read from a message, as the script's own slice(0, 4096) does.
constexpr std::size_t kMaxAcceptBytes = 4096;
// The chooser request follows its click at once; an older click belongs to
// an input whose chooser never opened.
constexpr gint64 kHintLife = 2 * G_USEC_PER_SEC;

// A click on a file input (the user's, a label's, the keyboard's or the
// page's own input.click()) comes just before the input's chooser request.
constexpr const char* kInputScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kerangkaFileInput;
  if (!handler) return;
  window.addEventListener('click', function (e) {
    var t = e.target;
    if (!t || t.localName !== 'input' || String(t.type).toLowerCase() !== 'file') return;
    handler.postMessage({accept: String(t.accept || '').slice(0, 4096), multiple: !!t.multiple});
  }, true);
})();
)JS";

// Copies the engine's null-terminated list; with no list the result is empty.
std::vector<std::string> request_mime_types(WebKitFileChooserRequest* request) {
  std::vector<std::string> types;
  if (const gchar* const* list = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *list; ++list) types.emplace_back(*list);
  }
  return types;
}

// One filter matching the list's MIME types and the glob pattern of each extension, under the name
// accept_filter_name gives it.
GtkFileFilter* filter_for(const detail::AcceptList& list) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, detail::accept_filter_name(list).c_str());
  for (const auto& type : list.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
  for (const auto& extension : list.extensions) {
    gtk_file_filter_add_pattern(filter, detail::extension_pattern(extension).c_str());
  }
  return filter;
}

}  // namespace

// The script and its handler are set up before any signal is connected, so the first message
// already finds its receiver.
FileChooser::FileChooser(WebKitWebView* view)
    : view_(view), content_(retain(webkit_web_view_get_user_content_manager(view))) {
  add_shell_world_script(content_.get(), kInputScript);
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kInputHandler, kShellWorld);
  const std::string input_signal = std::string("script-message-received::") + kInputHandler;
  connections_.emplace_back(content_.get(), input_signal.c_str(), G_CALLBACK(on_input_clicked), this);
  connections_.emplace_back(view_, "run-file-chooser", G_CALLBACK(on_run), this);
  connections_.emplace_back(view_, "destroy", G_CALLBACK(on_view_destroy), this);
}

// Connections go first, so no handler runs on an object being destroyed; a request still open is
// cancelled so the page is not left waiting.
FileChooser::~FileChooser() {
  connections_.clear();
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kInputHandler, kShellWorld);
  if (request_) webkit_file_chooser_request_cancel(request_.get());
  close_dialog();
}

// Each click replaces the previous hint; since stamps it for the freshness check in on_run.
void FileChooser::on_input_clicked(WebKitUserContentManager*, WebKitJavascriptResult* result, FileChooser* self) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  self->hint_ = InputHint{message_string(message, "accept", kMaxAcceptBytes), message_flag(message, "multiple"),
                          g_get_monotonic_time()};
}

// Returns TRUE on every path, telling the engine that this handler deals with the request.
gboolean FileChooser::on_run(WebKitWebView*, WebKitFileChooserRequest* request, FileChooser* self) {
  // One dialog at a time: a request arriving while one is open is cancelled at once.
  if (self->dialog_) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  detail::AcceptList accepted;
  accepted.mime_types = request_mime_types(request);
  // The input's own list counts only when it is the input of this request:
  // fresh, with the same MIME types and the same multiple selection.
  auto hint = std::exchange(self->hint_, std::nullopt);
  // With a click at 0 s and a request at 1.5 s with the same multiple setting, the hint counts; at
  // 2.5 s it does not, and only the request's MIME types are used.
  if (hint && g_get_monotonic_time() - hint->since <= kHintLife && hint->multiple == multiple) {
    auto from_input = detail::parse_accept_list(hint->accept);
    // When they agree, the whole parsed list replaces the request's, which adds the input's
    // extensions; when they differ, the request's MIME types stand alone.
    if (detail::same_mime_types(from_input.mime_types, accepted.mime_types)) accepted = std::move(from_input);
  }

  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
  // A null parent when the view is not yet inside a toplevel window.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(multiple ? "Pilih berkas-berkas" : "Pilih berkas", parent,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "_Buka", "_Batal");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The first filter added is the one shown.
  if (!accepted.empty()) gtk_file_chooser_add_filter(chooser, filter_for(accepted));
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "Semua berkas");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  // Preselects the first file the input already holds, if any.
  if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request); selected && *selected) {
    gtk_file_chooser_select_filename(chooser, selected[0]);
  }

  // dialog_ takes the reference the constructor returned; request_ keeps the request alive until
  // on_response or a cancel answers it.
  self->dialog_ = adopt(dialog);
  self->request_ = retain(request);
  // Kept apart from connections_ so close_dialog can drop it without touching the view's handlers.
  self->dialog_connections_.emplace_back(dialog, "response", G_CALLBACK(on_response), self);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void FileChooser::on_response(GtkNativeDialog*, gint response, FileChooser* self) {
  // Moved out, so request_ is empty from here on and neither the destructor nor on_view_destroy
  // cancels an answered request.
  auto request = std::move(self->request_);
  if (response == GTK_RESPONSE_ACCEPT) {
    const auto free_names = [](GSList* list) { g_slist_free_full(list, g_free); };
    std::unique_ptr<GSList, decltype(free_names)> names(
        gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self->dialog_.get())), free_names);
    std::vector<const gchar*> files;
    // The strings stay owned by names until the function returns, after select_files has used
    // them; the trailing null ends the array.
    for (GSList* n = names.get(); n; n = n->next) files.push_back(static_cast<const gchar*>(n->data));
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request.get(), files.data());
  } else {
    webkit_file_chooser_request_cancel(request.get());
  }
  self->close_dialog();
}

// A page's window.close(): the chooser has no page left to answer.
void FileChooser::on_view_destroy(GtkWidget*, FileChooser* self) {
  self->view_ = nullptr;
  // Moving out leaves request_ empty, so the destructor does not cancel it a second time.
  if (auto request = std::move(self->request_)) webkit_file_chooser_request_cancel(request.get());
  self->close_dialog();
}

void FileChooser::close_dialog() {
  // The response handler is dropped before the dialog is destroyed, so on_response cannot run for
  // it; calling this with no dialog does nothing.
  dialog_connections_.clear();
  if (dialog_) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  dialog_.reset();
}

}  // namespace kerangka::gtk
