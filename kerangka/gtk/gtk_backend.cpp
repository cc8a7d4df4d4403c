#include "gtk_backend.hpp"

#include <unistd.h>

#include <functional>

#include "render_settings.hpp"
#include "web_window.hpp"

namespace kerangka::gtk {

namespace {

bool is_main_thread() { return gettid() == getpid(); }

struct Task {
  std::function<void()> run;
};

}  // namespace

GtkBackend::GtkBackend(backend::Host& host, std::string identifier)
    : host_(host), identifier_(std::move(identifier)) {}

GtkBackend::~GtkBackend() = default;

// GTK connects to the display only here: the single-instance guard has run
// by now, so a second copy hands its notice over and ends without it.
Result<void> GtkBackend::start() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::string message = "failed to initialize GTK: cannot open display";
    if (display && *display) message += std::string(" ") + display;
    return make_error(ErrorKind::Runtime, message);
  }
  // This copy is the running one: make the web context and the first web
  // view now, which starts the engine's network process while the rest of
  // start-up and the window's own making go on. The web process starts with
  // the first load; loading anything before the real page would leave an
  // entry in the page's history, so nothing is.
  if (auto made = ensure_web_context(); !made) return made.error();
  started_view_ = make_web_view(context_.get());
  return ok();
}

GObjectPtr<WebKitWebView> make_web_view(WebKitWebContext* context) {
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-javascript", TRUE, "media-playback-requires-user-gesture", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  apply_render_path(settings);
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = static_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", content, "settings", settings,
                                                        "website-policies", policies, nullptr));
  // A widget starts with a floating reference; this pointer owns it.
  return GObjectPtr<WebKitWebView>(view ? static_cast<WebKitWebView*>(g_object_ref_sink(view)) : nullptr);
}

int GtkBackend::run() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->host_.on_loop_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  if (!quit_requested_) gtk_main();
  loop_gone_ = true;
  return exit_code_;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Queued, never run inline: an exit request made by a command takes effect
// only after the command has answered.
bool GtkBackend::post(std::function<void()> task) {
  if (loop_gone_) return false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<Task*>(data)->run();
        return G_SOURCE_REMOVE;
      },
      new Task{std::move(task)}, [](gpointer data) { delete static_cast<Task*>(data); });
  return true;
}

bool GtkBackend::on_loop_thread() const { return is_main_thread(); }

Result<std::shared_ptr<backend::NativeWindow>> GtkBackend::create_window(const backend::WindowSpec& wanted) {
  if (auto made = ensure_web_context(); !made) return made.error();
  auto window = WebWindow::create(*this, wanted);
  if (!window) return window.error();
  return std::static_pointer_cast<backend::NativeWindow>(*window);
}

Result<void> GtkBackend::ensure_web_context() {
  if (context_) return ok();
  auto context = make_web_context(identifier_);
  if (!context) return context.error();
  context_ = std::move(*context);
  register_schemes(context_.get(), *this);
  connect_downloads(context_.get());
  return ok();
}

}  // namespace kerangka::gtk

namespace kerangka::backend {

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options, Host& host) {
  if (gettid() != getpid()) {
    return make_error(ErrorKind::Runtime, "the event loop can only be created on the main thread");
  }
  return std::unique_ptr<Engine>(std::make_unique<gtk::GtkBackend>(host, options.identifier));
}

}  // namespace kerangka::backend
