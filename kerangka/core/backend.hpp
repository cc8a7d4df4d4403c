#pragma once
// The narrow interface between the portable runtime and one platform backend
// (GTK on Linux, Win32 later). The runtime owns the backend; the backend calls
// back into the runtime through `BackendHost`, always on the loop thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/app.hpp"
#include "kerangka/command.hpp"
#include "kerangka/gate.hpp"
#include "kerangka/local_origin.hpp"
#include "kerangka/result.hpp"
#include "kerangka/window.hpp"

namespace kerangka::detail {

// Everything a backend needs to create the web view of one window.
struct WebViewSetup {
  std::string label;
  std::string start_url;  // absolute
  // Document-start scripts for every frame, in order, after the backend's own
  // page-request channel script.
  std::vector<std::string> scripts;
};

class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The loop's first turn.
  virtual void on_loop_ready() = 0;
  // A page request as the engine reported it. Its reply is answered by the
  // gate or the command, or never (wrong key).
  virtual void on_page_request(const RequestMeta& meta, CommandRequest request) = 0;
  // A request of a web view to the local origin.
  virtual LocalResponse on_local_request(std::string_view url, std::string_view start_origin) = 0;
  // The native window is gone (closed by the user or destroyed).
  virtual void on_window_destroyed(const std::string& label) = 0;
};

// A window with its web view as the backend made it.
class BackendWindow : public WindowImpl {
 public:
  virtual void hide() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs the event loop on the calling (main) thread until `quit`; returns
  // the code given to `quit`. Calls `BackendHost::on_loop_ready` first.
  virtual int run() = 0;
  // Ends the loop with `code`; loop thread only.
  virtual void quit(int code) = 0;
  // Queues `task` to run on the loop thread; callable from any thread. False
  // when the loop is gone and the task will never run.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool on_loop_thread() const = 0;
  // Creates the native window and its web view; loop thread only.
  virtual Result<std::shared_ptr<BackendWindow>> create_window(const WindowBuilder::Attributes& attributes,
                                                               WebViewSetup webview) = 0;
};

struct BackendOptions {
  std::string identifier;  // names the web view's data and cache folders
};

// Defined by each backend. Fails when no native event loop can be made (for
// instance, no display) or when called off the main thread.
Result<std::unique_ptr<Backend>> create_backend(const BackendOptions& options, BackendHost& host);

}  // namespace kerangka::detail
