#include "permission_prompt.hpp"

#include <algorithm>

namespace kerangka::gtk {

namespace {

using Kind = PermissionPrompt::Kind;

// More waiting requests than a person answers in a row are denied at once.
constexpr std::size_t kMaxWaiting = 8;

std::vector<Kind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Kind::Notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Kind::Geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Kind::ClipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<Kind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(Kind::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(Kind::Microphone);
    return kinds;
  }
  return {};
}

// What the site asks to do, as the question's verb phrase.
std::string asked(const std::vector<Kind>& kinds) {
  const bool camera = std::find(kinds.begin(), kinds.end(), Kind::Camera) != kinds.end();
  const bool microphone = std::find(kinds.begin(), kinds.end(), Kind::Microphone) != kinds.end();
  if (camera && microphone) return "menggunakan kamera dan mikrofon";
  switch (kinds.front()) {
    case Kind::Notifications:
      return "menampilkan notifikasi";
    case Kind::Geolocation:
      return "mengetahui lokasi Anda";
    case Kind::Camera:
      return "menggunakan kamera";
    case Kind::Microphone:
      return "menggunakan mikrofon";
    case Kind::ClipboardRead:
      return "membaca papan klip";
  }
  return {};
}

// The site as the user knows it: the origin of the page in the window (a
// frame's request counts for the page that embeds it).
std::string page_origin(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return {};
  g_autofree gchar* text = webkit_security_origin_to_string(origin);
  webkit_security_origin_unref(origin);
  return text ? text : "";
}

bool window_focused(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) && gtk_window_is_active(GTK_WINDOW(top));
}

void answer(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

}  // namespace

PermissionPrompt::PermissionPrompt(WebKitWebView* view) : view_(view) {
  connections_.emplace_back(view_, "permission-request", G_CALLBACK(on_request), this);
  connections_.emplace_back(view_, "destroy", G_CALLBACK(on_view_destroy), this);
}

PermissionPrompt::~PermissionPrompt() {
  connections_.clear();
  close_dialog();
  for (auto& question : waiting_) webkit_permission_request_deny(question.request.get());
}

// A page's window.close(): no page is left to ask for.
void PermissionPrompt::on_view_destroy(GtkWidget*, PermissionPrompt* self) {
  self->view_ = nullptr;
  self->close_dialog();
  for (auto& question : self->waiting_) webkit_permission_request_deny(question.request.get());
  self->waiting_.clear();
}

gboolean PermissionPrompt::on_request(WebKitWebView*, WebKitPermissionRequest* request, PermissionPrompt* self) {
  Question question{retain(request), page_origin(self->view_), kinds_of(request)};
  if (question.kinds.empty()) return FALSE;
  if (question.origin.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (auto known = self->known_answer(question)) {
    answer(request, *known);
    return TRUE;
  }
  // While a question is up the window has given its focus to it.
  const bool asking = self->dialog_ != nullptr;
  if ((!asking && !window_focused(self->view_)) || self->waiting_.size() >= kMaxWaiting) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  self->waiting_.push_back(std::move(question));
  if (!asking) self->ask_next();
  return TRUE;
}

// Blocked if any of its permissions is blocked, allowed if all are allowed.
std::optional<bool> PermissionPrompt::known_answer(const Question& question) const {
  bool all_allowed = true;
  for (Kind kind : question.kinds) {
    auto it = answers_.find({question.origin, kind});
    if (it == answers_.end()) {
      all_allowed = false;
    } else if (!it->second) {
      return false;
    }
  }
  if (all_allowed) return true;
  return std::nullopt;
}

// Requests that waited behind a question may have been answered by it.
void PermissionPrompt::ask_next() {
  while (!waiting_.empty()) {
    if (auto known = known_answer(waiting_.front())) {
      answer(waiting_.front().request.get(), *known);
      waiting_.pop_front();
      continue;
    }
    show(waiting_.front());
    return;
  }
}

void PermissionPrompt::show(const Question& question) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const std::string text = "Izinkan " + question.origin + " " + asked(question.kinds) + "?";
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "Jawaban ini berlaku sampai aplikasi ditutup.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Permintaan izin");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Blokir", GTK_RESPONSE_REJECT, "_Izinkan", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter alone never grants anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  dialog_ = retain(dialog);
  dialog_connections_.emplace_back(dialog, "response", G_CALLBACK(on_response), this);
  dialog_connections_.emplace_back(dialog, "destroy", G_CALLBACK(on_dialog_destroy), this);
  dialog_connections_.emplace_back(dialog, "key-press-event", G_CALLBACK(on_dialog_key), this);
  dialog_connections_.emplace_back(dialog, "key-release-event", G_CALLBACK(on_dialog_key), this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void PermissionPrompt::close_dialog() {
  dialog_connections_.clear();
  if (dialog_) gtk_widget_destroy(dialog_.get());
  dialog_.reset();
}

// "Izinkan" and "Blokir" are remembered for the site and each permission
// asked; a question closed without an answer denies this request only.
void PermissionPrompt::on_response(GtkDialog*, gint response, PermissionPrompt* self) {
  Question question = std::move(self->waiting_.front());
  self->waiting_.pop_front();
  self->close_dialog();
  const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  if (answered) {
    for (Kind kind : question.kinds) self->answers_[{question.origin, kind}] = allowed;
  }
  answer(question.request.get(), allowed);
  self->ask_next();
}

// A page that asks from a key handler gets its question while the engine
// still holds that key. When the page leaves the key unused, the engine hands
// it back to the window, and then expects to see it come through the view
// once more; the question's modal grab brings it here instead, and the
// engine would swallow the next real key. Such a key goes on to the view.
gboolean PermissionPrompt::on_dialog_key(GtkWidget* dialog, GdkEventKey* event, PermissionPrompt* self) {
  if (!self->view_ || !event->window) return FALSE;
  if (gdk_window_get_toplevel(event->window) == gtk_widget_get_window(dialog)) return FALSE;
  gtk_widget_event(GTK_WIDGET(self->view_), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

// The dialog goes with its window: nothing is left to ask in.
void PermissionPrompt::on_dialog_destroy(GtkWidget*, PermissionPrompt* self) {
  self->dialog_connections_.clear();
  self->dialog_.reset();
  for (auto& question : self->waiting_) webkit_permission_request_deny(question.request.get());
  self->waiting_.clear();
}

}  // namespace kerangka::gtk
