#pragma once
// What the portable code needs from the operating system. Each backend
// (kerangka/gtk, kerangka/win32) defines these functions.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/result.hpp"

namespace kerangka::platform {

// clang 14 with libstdc++ 12 (the fuzz build) has no std::source_location;
// there the report simply carries no location. Elsewhere this is the
// standard type itself.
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

// Fills `out` from the operating system's cryptographic random source.
void random_bytes(std::span<std::uint8_t> out);

// Runs `body` on a new thread named `name` with a stack of `stack_size`
// bytes and waits for it to end. Fails only when the thread cannot be made.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body);

// Starts `program` (found by its bare name on the search path) with `args`
// and never waits for it. Errors: "program not found", or the system's
// message followed by " (os error N)".
Result<void> spawn_detached(std::string_view program, const std::vector<std::string>& args);

// Writes a report (thread, source location, message) to standard error and
// ends the process at once, without clean-up or exit code of its own.
[[noreturn]] void fatal(std::string_view message,
                        SourceLocation where = SourceLocation::current());

// ---- Single instance -------------------------------------------------------

// Held by the running copy; destroying it releases the lock and stops
// listening for notices.
class InstanceServer {
 public:
  virtual ~InstanceServer() = default;
};

// Called on the main loop, one notice at a time.
using NoticeHandler = std::function<void(std::uint64_t kind, std::vector<std::uint8_t> payload)>;

// Tries to become the running copy for `identifier`. Returns the server when
// this copy is now the running one, nullptr when another copy holds the lock.
std::unique_ptr<InstanceServer> try_become_primary(const std::string& identifier, NoticeHandler on_notice);

enum class SendOutcome { NotFound, Sent, Failed };

// One attempt of a second copy to hand its notice to the running copy.
SendOutcome try_send_notice(const std::string& identifier, std::uint64_t kind,
                            std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout);

// The working directory (empty when it cannot be read) and the process's
// arguments, program name first.
std::string current_directory();
std::vector<std::string> process_arguments();

}  // namespace kerangka::platform
