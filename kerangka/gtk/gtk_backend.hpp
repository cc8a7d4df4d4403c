#pragma once
// The Linux backend: the GTK main loop on the main thread and one WebKitGTK
// web context shared by every web view.
#include <atomic>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "kerangka/backend.hpp"

namespace kerangka::gtk {

// The scheme that carries page requests to the native side. Like the local
// origin's scheme it is registered as secure (no mixed-content blocking from
// https pages) and CORS-enabled (the engine adds the requesting document's
// Origin header, which pages cannot forge).
inline constexpr const char* kChannelScheme = "kerangka-ipc";
inline constexpr const char* kChannelUrl = "kerangka-ipc://localhost/";

// The local origin: the shell's scheme, registered with the web context.
inline constexpr const char* kLocalOrigin = "kerangka://localhost";

class GtkBackend final : public backend::Engine {
 public:
  GtkBackend(backend::Host& host, std::string identifier);
  ~GtkBackend() override;

  std::string local_origin() const override { return kLocalOrigin; }
  Result<void> start() override;
  int run() override;
  void quit(int code) override;
  bool post(std::function<void()> task) override;
  bool on_loop_thread() const override;
  Result<std::shared_ptr<backend::NativeWindow>> create_window(const backend::WindowSpec& wanted) override;

  backend::Host& host() { return host_; }
  // The shared web context, made in start(): only the running copy makes it.
  WebKitWebContext* web_context() const { return context_.get(); }
  // The web view start() made, for the first window; empty afterwards.
  GObjectPtr<WebKitWebView> take_started_view() { return std::move(started_view_); }

 private:
  Result<void> ensure_web_context();

  backend::Host& host_;
  std::string identifier_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitWebView> started_view_;
  int exit_code_ = 0;
  bool quit_requested_ = false;
  std::atomic<bool> loop_gone_{false};
};

// The web context with the two schemes, the data folders, the language and
// the download handling.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::string& identifier);
void register_schemes(WebKitWebContext* context, GtkBackend& backend);
void connect_downloads(WebKitWebContext* context);

// The page-side half of the channel: defines the channel function the
// shell's invoke script calls.
const char* channel_script();

// A web view with the shell's settings and an empty content manager, not yet
// in a window (the caller holds its one reference).
GObjectPtr<WebKitWebView> make_web_view(WebKitWebContext* context);

}  // namespace kerangka::gtk
