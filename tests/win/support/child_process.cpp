/*
 * Starts copies of this test program, or another program, as child processes, and on the child's
 * side runs a routine registered by name. launch makes three pipes, hands the child its ends
 * together with an environment that carries the mode variable, and then closes those ends here,
 * keeping ours in Handles and two Streams. read_line and wait poll the output pipes without
 * blocking, draining both each round so the child never stalls on a full pipe. Routines enter a
 * shared name table through ChildRoutine constructors, and run_child_routine picks one by the name
 * found in the environment.
 */
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "command_line.hpp"
#include "utf16.hpp"

namespace wintest {

namespace {

// The variable whose value names the child routine; a process without it runs as a parent.
constexpr wchar_t kModeVariable[] = L"VELTARO_WIN_CHILD";

// A function-local static, so ChildRoutine objects built during static initialisation in any file
// find the table already made, whatever the initialisation order.
std::map<std::string, ChildMain>& routines() {
  static std::map<std::string, ChildMain> table;
  return table;
}

// This process's environment with VELTARO_WIN_CHILD set to `mode` (left
// out when `mode` is empty).
std::wstring child_environment(std::string_view mode) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  const std::wstring prefix = std::wstring(kModeVariable) + L"=";
  // Walks the block of NUL-ended entries up to the empty one that ends it. Any inherited mode
  // entry is dropped, compared without case as Windows compares variable names, so a child never
  // sees its parent's mode unless `mode` sets it.
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
    block.append(entry);
    block.push_back(L'\0');
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  if (!mode.empty()) {
    block += prefix + widen(mode);
    block.push_back(L'\0');
  }
  // The extra NUL after the last entry ends the block, as CreateProcessW expects.
  block.push_back(L'\0');
  return block;
}

// Resetting to null makes a second close, such as the destructor's after close_input, do nothing.
void close(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

// One of the child's output streams, read only as far as the pipe holds
// bytes. Its end is never waited for: when Wine has to start its desktop
// process for a child (as it loads, before any of the child's code runs),
// that process inherits the child's streams and outlives it.
struct Child::Stream {
  HANDLE pipe = nullptr;
  std::string text;
  // How far into `text` read_line has handed out lines; wait still returns all of `text`.
  std::size_t consumed = 0;

  ~Stream() { close(pipe); }

  // Takes in what the pipe holds now, without waiting.
  void drain() {
    char buffer[4096];
    for (;;) {
      DWORD available = 0;
      // Reading no more than PeekNamedPipe reports keeps ReadFile from blocking; a failed peek, as
      // on a pipe whose writers are all gone, also ends the drain.
      if (pipe == nullptr || !::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
      DWORD got = 0;
      // With 10000 bytes waiting, the rounds take 4096, 4096 and 1808.
      if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
      text.append(buffer, got);
    }
  }
};

struct Child::Handles {
  HANDLE process = nullptr;
  HANDLE input = nullptr;  // our end of the child's standard input
  DWORD id = 0;
  ~Handles() {
    close(input);
    close(process);
  }
};

namespace {

// A pipe whose `child_end` is inherited and whose other end is not.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  ::SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

std::string without_carriage_returns(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

constexpr DWORD kPollMs = 5;

}  // namespace

std::wstring self_path() {
  // Room for the longest path Windows allows; the length GetModuleFileNameW returns trims the
  // string, to empty when the call fails.
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring self_folder() {
  std::wstring path = self_path();
  // With no backslash, find_last_of gives npos and the whole path comes back.
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring widen(std::string_view utf8) {
  const std::u16string text = kerangka::detail::utf8_to_utf16_lossy(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view wide) {
  return kerangka::detail::utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
}

namespace {

std::wstring command_line_of(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::vector<std::u16string> wide_args;
  for (const auto& arg : args) wide_args.emplace_back(arg.begin(), arg.end());
  const std::u16string line =
      kerangka::detail::build_command_line(std::u16string(program.begin(), program.end()), wide_args);
  return std::wstring(line.begin(), line.end());
}

}  // namespace

std::unique_ptr<Child> Child::start(std::string_view mode, const std::vector<std::wstring>& args) {
  // The path of this program comes first, so the child's argv[0] is its own path.
  return start(mode, command_line_of(self_path(), args));
}

std::unique_ptr<Child> Child::start(std::string_view mode, const std::wstring& command_line) {
  return launch(self_path(), command_line, mode);
}

std::unique_ptr<Child> Child::start_program(const std::wstring& program, const std::vector<std::wstring>& args,
                                            std::string_view mode) {
  return launch(program, command_line_of(program, args), mode);
}

std::unique_ptr<Child> Child::launch(const std::wstring& program, const std::wstring& command_line,
                                     std::string_view mode) {
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
         err_write = nullptr;
  if (!make_pipe(in_read, in_write, true) || !make_pipe(out_read, out_write, false) ||
      !make_pipe(err_read, err_write, false)) {
    ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
    return nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring environment = child_environment(mode);
  std::wstring line = command_line;
  PROCESS_INFORMATION started{};
  // Inheritance TRUE passes the three inheritable child ends; the wide block needs
  // CREATE_UNICODE_ENVIRONMENT. `line` is a writable copy because CreateProcessW may modify its
  // command line buffer.
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   environment.data(), nullptr, &startup, &started);
  // Taken at once, before the CloseHandle calls below can replace it.
  const DWORD error = ::GetLastError();
  // Only the child holds these now, so the streams end when it does.
  close(in_read);
  close(out_write);
  close(err_write);
  if (!ok) {
    close(in_write);
    close(out_read);
    close(err_read);
    ADD_FAILURE() << "cannot start the child " << mode << ": error " << error;
    return nullptr;
  }
  ::CloseHandle(started.hThread);

  // `new` rather than make_unique, which cannot reach the private constructor.
  std::unique_ptr<Child> child(new Child);
  child->handles_ = std::make_unique<Handles>();
  child->handles_->process = started.hProcess;
  child->handles_->input = in_write;
  child->handles_->id = started.dwProcessId;
  child->out_ = std::make_unique<Stream>();
  child->err_ = std::make_unique<Stream>();
  child->out_->pipe = out_read;
  child->err_->pipe = err_read;
  return child;
}

Child::~Child() { terminate(); }

// A zero timeout only asks whether the process handle is signalled.
bool Child::ended() const { return ::WaitForSingleObject(handles_->process, 0) == WAIT_OBJECT_0; }

std::optional<std::string> Child::read_line(std::chrono::milliseconds wait) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  for (;;) {
    // Whether the child had ended before this look at the pipe: then the
    // pipe already holds all it wrote.
    const bool was_ended = ended();
    out_->drain();
    // Standard error is drained too, so a child writing much of it does not block while lines are
    // awaited.
    err_->drain();
    // The search starts at `consumed`, so a line is never handed out twice.
    const std::size_t end = out_->text.find('\n', out_->consumed);
    if (end != std::string::npos) {
      std::string line = out_->text.substr(out_->consumed, end - out_->consumed);
      out_->consumed = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // When the child had already ended before this drain, no newline can still come. A last line
    // without one stays in `text` for wait.
    if (was_ended || ::GetTickCount64() >= deadline) return std::nullopt;
    ::Sleep(kPollMs);
  }
}

// Our write end closed, the child's reads of standard input reach their end.
void Child::close_input() { close(handles_->input); }

void Child::terminate() {
  // Waits up to 10 s after TerminateProcess, so a later exit code read sees the ended process.
  if (handles_ && !ended()) {
    ::TerminateProcess(handles_->process, 0xDEAD);
    ::WaitForSingleObject(handles_->process, 10'000);
  }
}

Finished Child::wait(std::chrono::milliseconds wait) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  // The pipes are kept drained while the child runs, so it never blocks on a
  // full one.
  while (!ended()) {
    out_->drain();
    err_->drain();
    // After the failure and forced end, the loop stops; the drains below still gather the output.
    if (::GetTickCount64() >= deadline) {
      ADD_FAILURE() << "the child did not end within " << wait.count() << " ms";
      terminate();
      break;
    }
    ::WaitForSingleObject(handles_->process, kPollMs);
  }
  out_->drain();
  err_->drain();
  Finished finished;
  ::GetExitCodeProcess(handles_->process, &finished.exit_code);
  // Only standard output has CR LF turned into LF; standard error stays byte for byte.
  finished.out = without_carriage_returns(out_->text);
  finished.err = err_->text;
  return finished;
}

DWORD Child::process_id() const { return handles_->id; }

Finished run_child(std::string_view mode, const std::vector<std::wstring>& args) {
  auto child = Child::start(mode, args);
  // launch has already added the failure; the all-ones exit code comes with empty streams.
  if (!child) return Finished{0xFFFFFFFF, {}, {}};
  // Standard input is ended first, so a child that reads it to its end does not wait forever.
  child->close_input();
  return child->wait();
}

// A second routine of the same name replaces the first.
ChildRoutine::ChildRoutine(const char* name, ChildMain main) { routines()[name] = main; }

std::optional<int> run_child_routine(int argc, wchar_t** argv) {
  wchar_t mode[256];
  const DWORD length = ::GetEnvironmentVariableW(kModeVariable, mode, 256);
  // Zero means the variable is unset; 256 or more is the size a longer value would need, and is
  // treated as no mode.
  if (length == 0 || length >= 256) return std::nullopt;
  const auto routine = routines().find(narrow(std::wstring_view(mode, length)));
  if (routine == routines().end()) {
    std::fprintf(stderr, "no child routine %ls\n", mode);
    // An unknown name is reported on standard error and ends the child with 125.
    return 125;
  }
  std::vector<std::string> args;
  // Starts at 1, so the routine gets its arguments without the program name.
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  return routine->second(args);
}

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace wintest
