#include "child_process.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "command_line.hpp"
#include "utf16.hpp"

namespace wintest {

namespace {

constexpr wchar_t kModeVariable[] = L"VELTARO_WIN_CHILD";

std::map<std::string, ChildMain>& routines() {
  static std::map<std::string, ChildMain> table;
  return table;
}

// This process's environment with VELTARO_WIN_CHILD set to `mode`.
std::wstring child_environment(std::string_view mode) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  const std::wstring prefix = std::wstring(kModeVariable) + L"=";
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
    block.append(entry);
    block.push_back(L'\0');
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  block += prefix + widen(mode);
  block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

void close(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

struct Child::Stream {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  std::size_t consumed = 0;
  bool ended = false;
  std::thread reader;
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

// Reads `pipe` until it ends; owns it.
void read_all(std::shared_ptr<Child::Stream> stream, HANDLE pipe) {
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    const std::lock_guard lock(stream->mutex);
    stream->text.append(buffer, got);
    stream->changed.notify_all();
  }
  ::CloseHandle(pipe);
  const std::lock_guard lock(stream->mutex);
  stream->ended = true;
  stream->changed.notify_all();
}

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
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::wstring self_path() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring self_folder() {
  std::wstring path = self_path();
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring widen(std::string_view utf8) {
  const std::u16string text = kerangka::detail::utf8_to_utf16_lossy(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view wide) {
  return kerangka::detail::utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
}

std::unique_ptr<Child> Child::start(std::string_view mode, const std::vector<std::wstring>& args) {
  const std::wstring program = self_path();
  std::vector<std::u16string> wide_args;
  for (const auto& arg : args) wide_args.emplace_back(arg.begin(), arg.end());
  const std::u16string line =
      kerangka::detail::build_command_line(std::u16string(program.begin(), program.end()), wide_args);
  return start(mode, std::wstring(line.begin(), line.end()));
}

std::unique_ptr<Child> Child::start(std::string_view mode, const std::wstring& command_line) {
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
  const std::wstring program = self_path();
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   environment.data(), nullptr, &startup, &started);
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

  std::unique_ptr<Child> child(new Child);
  child->handles_ = std::make_unique<Handles>();
  child->handles_->process = started.hProcess;
  child->handles_->input = in_write;
  child->handles_->id = started.dwProcessId;
  child->out_ = std::make_shared<Stream>();
  child->err_ = std::make_shared<Stream>();
  child->out_->reader = std::thread(read_all, child->out_, out_read);
  child->err_->reader = std::thread(read_all, child->err_, err_read);
  return child;
}

Child::~Child() {
  terminate();
  for (const auto& stream : {out_, err_}) {
    if (stream && stream->reader.joinable()) stream->reader.join();
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds wait) {
  std::unique_lock lock(out_->mutex);
  std::size_t end = std::string::npos;
  out_->changed.wait_for(lock, wait, [&] {
    end = out_->text.find('\n', out_->consumed);
    return end != std::string::npos || out_->ended;
  });
  if (end == std::string::npos) return std::nullopt;
  std::string line = out_->text.substr(out_->consumed, end - out_->consumed);
  out_->consumed = end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Child::close_input() { close(handles_->input); }

void Child::terminate() {
  if (handles_ && ::WaitForSingleObject(handles_->process, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(handles_->process, 0xDEAD);
    ::WaitForSingleObject(handles_->process, 10'000);
  }
}

Finished Child::wait(std::chrono::milliseconds wait) {
  if (::WaitForSingleObject(handles_->process, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end within " << wait.count() << " ms";
    terminate();
  }
  Finished finished;
  ::GetExitCodeProcess(handles_->process, &finished.exit_code);
  for (const auto& stream : {out_, err_}) {
    if (stream->reader.joinable()) stream->reader.join();
  }
  finished.out = without_carriage_returns(out_->text);
  finished.err = err_->text;
  return finished;
}

DWORD Child::process_id() const { return handles_->id; }

Finished run_child(std::string_view mode, const std::vector<std::wstring>& args) {
  auto child = Child::start(mode, args);
  if (!child) return Finished{0xFFFFFFFF, {}, {}};
  child->close_input();
  return child->wait();
}

ChildRoutine::ChildRoutine(const char* name, ChildMain main) { routines()[name] = main; }

std::optional<int> run_child_routine(int argc, wchar_t** argv) {
  wchar_t mode[256];
  const DWORD length = ::GetEnvironmentVariableW(kModeVariable, mode, 256);
  if (length == 0 || length >= 256) return std::nullopt;
  const auto routine = routines().find(narrow(std::wstring_view(mode, length)));
  if (routine == routines().end()) {
    std::fprintf(stderr, "no child routine %ls\n", mode);
    return 125;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  return routine->second(args);
}

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace wintest
