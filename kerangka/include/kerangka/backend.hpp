#pragma once
// Everything a platform provides to the portable shell, in one file.
//
// The shell is three libraries, each linking only the ones below it:
//
//   kerangka_backend  the engine: event loop, windows and their web views, the
//                     page-message and local-origin transports (second half of
//                     this file). One per platform: kerangka/gtk, kerangka/win32.
//   kerangka_core     the portable shell: runtime, gate, page-message envelope,
//                     local origin, modules. Includes no platform header.
//   kerangka_os       operating-system services that are not GUI code (first
//                     half of this file). One per platform: kerangka/os/linux,
//                     kerangka/os/windows.
//
// The core never names a symbol of the engine: Builder::build receives the
// engine factory from its caller (a default argument, evaluated in the
// program's entry), so nothing links in a cycle and the unit tests of the
// portable code link no toolkit.
//
// Threads: unless a function says otherwise, everything in the engine half is
// called on, and calls back on, the loop thread (the main thread, which runs
// the event loop). The operating-system half may be called from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerangka/image.hpp"
#include "kerangka/result.hpp"

namespace kerangka {

struct LocalResponse;  // kerangka/local_origin.hpp

// ============================================================================
// Operating-system services (kerangka_os)
// ============================================================================
namespace platform {

// clang 14 with libstdc++ 12 (the fuzz build) has no std::source_location;
// there a report simply carries no location.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current() noexcept { return {}; }
  constexpr const char* file_name() const noexcept { return ""; }
  constexpr const char* function_name() const noexcept { return ""; }
  constexpr std::uint_least32_t line() const noexcept { return 0; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }
};
#endif

// Fills `out` from the operating system's cryptographic random source. A
// source that fails is fatal: the invoke key must never be guessable.
void random_bytes(std::span<std::uint8_t> out);

// Runs `body` on a new thread named `name` whose stack reserves
// `stack_size` bytes, and waits for it to end. Fails (Os) only when the
// thread cannot be made.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body);

// Starts `program`, found by its bare name as the platform finds programs,
// with `args`, the program's own environment, folder and standard streams;
// never waits for it. Errors (Io): "program not found", or the system's
// message followed by " (os error N)".
Result<void> spawn_detached(std::string_view program, const std::vector<std::string>& args);

// Hands an http(s) link to the user's default browser through the
// platform's opener: `rundll32 url.dll,FileProtocolHandler <link>` on
// Windows, `xdg-open <link>` on Linux. Errors as for spawn_detached, plus
// (Io) "too many links are being opened" while the platform bounds the
// openers in flight.
Result<void> open_link(std::string_view link);

// Writes a report (thread, source location, message) to standard error and
// ends the process at once, without clean-up and without an exit code of the
// program's own (abort; on Windows a fail-fast request with code 7).
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Flushes standard output and ends the process with `code`, without running
// the destructors of static objects (toolkit threads may still run).
[[noreturn]] void exit_process(int code);

// The working directory (empty when it cannot be read) and the process's
// arguments, program name first (on Windows split from the command line by
// the C runtime's rules).
std::string current_directory();
std::vector<std::string> process_arguments();

// One image of the program's icon set, as the build embeds it: a square PNG.
struct EmbeddedIcon {
  std::uint32_t size;
  std::span<const std::uint8_t> png;
};

// The default window icon at the size the platform uses for large window
// icons: on Windows read from the executable's icon resource (`icons` is
// not used there), elsewhere decoded from the embedded set. Nothing when it
// cannot be had; never an error.
std::optional<RgbaImage> load_window_icon(std::span<const EmbeddedIcon> icons);

// ---- Single instance --------------------------------------------------------
// The running copy holds a lock named from the application identifier and
// listens for notices; a later copy finds it and sends one notice. Notices
// are delivered on the loop thread while the event loop runs (Windows: the
// notice window's messages; Linux: a source on GLib's default main context),
// one at a time.

class InstanceServer {
 public:
  virtual ~InstanceServer() = default;  // releases the lock, stops listening
};

using NoticeHandler = std::function<void(std::uint64_t kind, std::vector<std::uint8_t> payload)>;

// The server when this copy is now the running one; nullptr when another
// copy holds the lock.
std::unique_ptr<InstanceServer> try_become_primary(const std::string& identifier, NoticeHandler on_notice);

enum class SendOutcome { NotFound, Sent, Failed };

// One attempt of a second copy to hand its notice to the running copy; lets
// the running copy take the foreground first where the platform asks for it.
SendOutcome try_send_notice(const std::string& identifier, std::uint64_t kind, std::span<const std::uint8_t> payload,
                            std::chrono::milliseconds timeout);

}  // namespace platform

// ============================================================================
// The engine (kerangka_backend)
// ============================================================================
namespace backend {

// ---- Page messages ------------------------------------------------------------
// A page reaches the native side only through the shell's invoke function,
// which the core renders (kerangka/core/invoke_script.cpp). That function
// builds the message text and hands it to the channel function below, which
// the engine's own document script defines in every document and frame
// before any other script runs:
//
//   window.__kerangka_ipc(text) -> Promise<reply>
//
// It carries `text` to the native side unchanged and resolves with the reply
// text parsed as JSON; it rejects, or never settles, when the native side
// dropped the message. It must take every built-in it uses (fetch, JSON,
// Promise, Reflect, ...) while it is defined, so that page scripts that run
// later cannot observe or redirect a message.
inline constexpr std::string_view kChannelFunction = "__kerangka_ipc";

// The largest message the shell reads. The longest legitimate one is a link
// of 4000 bytes in its envelope; the bound leaves room for arguments of
// other commands. An engine stops reading at kMaxPageMessage + 1 bytes.
inline constexpr std::size_t kMaxPageMessage = std::size_t{1} << 20;

struct PageMessage {
  // The origin of the document that sent the message, as the engine itself
  // reports it: the sending document's own origin (for a frame, the frame's,
  // never the top-level document's), serialised as an origin or an address.
  // Never anything the page claims. "null" for an opaque origin.
  std::string origin;
  std::string window_label;   // the window holding the calling web view
  std::string webview_label;  // the calling web view
  std::string body;           // the bytes as sent, at most kMaxPageMessage
  bool truncated = false;     // the page sent more than kMaxPageMessage bytes
};

// The engine's half of the answer: called exactly once per message, on the
// loop thread, with the reply text to hand back to the page, or with nothing
// when the message is dropped unanswered (the page's channel call then fails
// or never settles).
using PageReply = std::function<void(std::optional<std::string> reply)>;

// ---- Windows --------------------------------------------------------------------

// One top-level window holding one web view, as the shell asks for it.
struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;                   // inner size, logical pixels
  std::optional<std::pair<double, double>> min_size;  // inner, logical pixels
  bool center = false;                                // in the primary monitor's work area
  bool fullscreen = false;                            // borderless, entered right after creation
  std::optional<RgbaImage> icon;                      // the window's icon, when it has one

  std::string webview_label;
  std::string start_url;  // absolute
  // Scripts run at the creation of every document, in every frame, before
  // the page's own scripts: first the engine's channel script, then these,
  // in order.
  std::vector<std::string> scripts;
};

// The engine's window. Queries and requests run at once on the loop thread;
// after the native window is gone every one of them fails (Runtime).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual const std::string& label() const = 0;
  // The label of the web view inside the window, while it exists (a page's
  // window.close() ends the web view and leaves the window empty).
  virtual std::optional<std::string> webview_label() const = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;  // leaving restores the saved placement
  virtual Result<void> maximize() = 0;
  virtual Result<void> unminimize() = 0;
  // Brings the window to the foreground with the keyboard focus when it is
  // visible, not minimized and not already there.
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<std::string> title() = 0;
  // Hides the window during the shell's pre-exit clean-up.
  virtual void hide() = 0;
};

// ---- The shell, as the engine sees it ---------------------------------------------

class Host {
 public:
  virtual ~Host() = default;
  // The loop's first turn, once.
  virtual void on_loop_ready() = 0;
  // One page message; see PageMessage and PageReply.
  virtual void on_page_message(PageMessage message, PageReply reply) = 0;
  // A request of a web view to the local origin (any path under
  // Engine::local_origin()). May be called on any thread, at the same time
  // as others: it reads only data that never changes.
  virtual LocalResponse on_local_request(std::string_view url) = 0;
  // The native window `label` is gone (closed by the user, or destroyed).
  virtual void on_window_destroyed(const std::string& label) = 0;
};

// ---- The engine -------------------------------------------------------------------

class Engine {
 public:
  virtual ~Engine() = default;

  // The local origin under which the engine serves the embedded assets
  // through Host::on_local_request: "kerangka://localhost" where the engine
  // registers the shell's scheme (WebKitGTK), "http://kerangka.localhost"
  // where it answers requests to that host itself (WebView2).
  virtual std::string local_origin() const = 0;

  // Readies the engine for windows: where the engine needs a display, it
  // connects to it here. The build calls this once, after every module is
  // set up, so a second copy of the program (which ends while its modules
  // are set up) never pays for the display. Fails (Runtime) when the engine
  // cannot be readied, for instance without a display.
  virtual Result<void> start() = 0;

  // Runs the event loop on the calling (main) thread until quit(); returns
  // the code given to quit(). Calls Host::on_loop_ready on the loop's first
  // turn. A WM_QUIT (Windows) ends it with 0.
  virtual int run() = 0;
  // Ends the loop with `code`.
  virtual void quit(int code) = 0;
  // Queues `task` to run on the loop thread, never inline; callable from any
  // thread. False when the loop is gone and the task will never run.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool on_loop_thread() const = 0;

  // Creates the native window with its web view, loads the start address and
  // returns the window; fails with the engine's error (kind
  // WebviewRuntimeMissing when the web view runtime is not installed, after
  // the engine has told the user so).
  //
  // Creation completes before this returns. An engine whose web view is made
  // asynchronously (WebView2) waits for its completion callbacks by pumping
  // the loop thread's messages; while it waits:
  //  - every message is dispatched, so tasks posted with post(), the
  //    second-instance notice window and other windows keep working;
  //  - the window being made is not yet known to the shell: a
  //    second-instance notice finds no window under its label and changes
  //    nothing, and a page message for it (there can be none before its
  //    first document loads) would be answered as for an unknown window;
  //  - a WM_QUIT is kept and posted again once the wait is over, so the
  //    loop ends after the window exists, with code 0;
  //  - a nested create_window is refused (Runtime).
  // The shell registers the window under its label as soon as this returns.
  virtual Result<std::shared_ptr<NativeWindow>> create_window(const WindowSpec& wanted) = 0;
};

struct EngineOptions {
  std::string identifier;  // names the web view's data and cache folders
};

// Defined by each engine. Fails (Runtime) when no native event loop can be
// made or when called off the main thread; it does not connect to a display
// (Engine::start does).
Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options, Host& host);

using EngineFactory = Result<std::unique_ptr<Engine>> (*)(const EngineOptions& options, Host& host);

}  // namespace backend
}  // namespace kerangka
