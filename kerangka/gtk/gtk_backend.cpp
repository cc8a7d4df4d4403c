#include "gtk_backend.hpp"

#include <unistd.h>

#include <functional>

#include "web_window.hpp"

namespace kerangka::gtk {

namespace {

bool is_main_thread() { return gettid() == getpid(); }

struct Task {
  std::function<void()> run;
};

}  // namespace

GtkBackend::GtkBackend(detail::BackendHost& host, GObjectPtr<WebKitWebContext> context)
    : host_(host), context_(std::move(context)) {}

GtkBackend::~GtkBackend() = default;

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

Result<std::shared_ptr<detail::BackendWindow>> GtkBackend::create_window(const WindowBuilder::Attributes& attributes,
                                                                         detail::WebViewSetup webview) {
  auto window = WebWindow::create(*this, attributes, webview);
  if (!window) return window.error();
  return std::static_pointer_cast<detail::BackendWindow>(*window);
}

}  // namespace kerangka::gtk

namespace kerangka::detail {

Result<std::unique_ptr<Backend>> create_backend(const BackendOptions& options, BackendHost& host) {
  if (gettid() != getpid()) {
    return make_error("Runtime", "the event loop can only be created on the main thread");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::string message = "failed to initialize GTK: cannot open display";
    if (display && *display) message += std::string(" ") + display;
    return make_error("Runtime", message);
  }
  auto context = gtk::make_web_context(options.identifier);
  if (!context) return context.error();
  auto backend = std::make_unique<gtk::GtkBackend>(host, std::move(*context));
  gtk::register_schemes(backend->web_context(), *backend);
  gtk::connect_downloads(backend->web_context());
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace kerangka::detail
