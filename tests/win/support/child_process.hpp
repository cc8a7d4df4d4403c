#pragma once
// Test programs under Wine start copies of themselves as child processes: a
// copy started with VELTARO_WIN_CHILD=<mode> in its environment runs the
// child routine of that name (VELTARO_CHILD_ROUTINE) instead of its tests.
// The parent talks to it through its standard streams and reads its full
// 32-bit exit code (the Linux side of Wine sees only the low 8 bits).
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wintest {

using namespace std::chrono_literals;

// This test program's file and folder.
std::wstring self_path();
std::wstring self_folder();

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

struct Finished {
  DWORD exit_code = 0;
  std::string out;  // standard output, CR LF read as LF
  std::string err;  // standard error, byte for byte
};

class Child {
 public:
  // Starts this program as a child running `mode` with `command_line` as its
  // whole command line (program name included), in the parent's folder and
  // environment. Adds a test failure and gives nothing when it cannot start.
  static std::unique_ptr<Child> start(std::string_view mode, const std::wstring& command_line);
  // The same with the command line made of this program's path and `args`.
  static std::unique_ptr<Child> start(std::string_view mode, const std::vector<std::wstring>& args = {});
  // Starts another program, `program` with `args`, the same way; with a
  // `mode`, the program is a copy of a test program and runs that child
  // routine.
  static std::unique_ptr<Child> start_program(const std::wstring& program, const std::vector<std::wstring>& args,
                                              std::string_view mode = {});

  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output without its line end, or nothing when
  // the child ended without writing one or `wait` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds wait = 20s);
  // Ends standard input, which the child may wait for.
  void close_input();
  void terminate();
  // Waits for the end (a test failure and a forced end after `wait`) and
  // gives everything the child wrote.
  Finished wait(std::chrono::milliseconds wait = 30s);

  DWORD process_id() const;
  // Whether the child has ended, without waiting.
  bool ended() const;

 private:
  Child() = default;
  static std::unique_ptr<Child> launch(const std::wstring& program, const std::wstring& command_line,
                                       std::string_view mode);
  struct Handles;
  struct Stream;
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<Stream> out_;
  std::unique_ptr<Stream> err_;
};

// Starts a child and waits for it.
Finished run_child(std::string_view mode, const std::vector<std::wstring>& args = {});

// ---- Child side ----------------------------------------------------------------

// A child routine gets its arguments (after the program name) as UTF-8 and
// returns the exit code.
using ChildMain = int (*)(const std::vector<std::string>& args);

struct ChildRoutine {
  ChildRoutine(const char* name, ChildMain main);
};

// Runs the routine named in VELTARO_WIN_CHILD, if any; nothing when this
// process is not a child.
std::optional<int> run_child_routine(int argc, wchar_t** argv);

// Writes a line to standard output and flushes it, so the parent sees it now.
void say(std::string_view line);

}  // namespace wintest

#define VELTARO_CHILD_ROUTINE(name)                                                        \
  static int name##_child(const std::vector<std::string>& args);                         \
  static const ::wintest::ChildRoutine name##_child_routine(#name, &name##_child);       \
  static int name##_child([[maybe_unused]] const std::vector<std::string>& args)
