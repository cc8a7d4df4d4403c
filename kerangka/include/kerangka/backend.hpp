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
}  // namespace kerangka
