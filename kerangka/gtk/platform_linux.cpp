// The operating-system services of the portable code, on Linux.
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <glib.h>

#include "kerangka/platform.hpp"

extern char** environ;

namespace kerangka::platform {

namespace {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // Gives text such as "No such file or directory (os error 2)".
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string current_thread_name() {
  // The main thread's id equals the process id, and it is named "main" whatever its own name is.
  if (gettid() == getpid()) return "main";
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0]) return name;
  return "<unnamed>";
}

// The file that execvp would run for a bare name: the first executable
// regular file of that name in a folder of PATH.
std::optional<std::string> find_on_path(std::string_view program) {
  // A name with a slash is returned as given and is not looked up.
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const char* path = std::getenv("PATH");
  // When PATH is unset, these three folders are searched.
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The `<=` lets a trailing colon count: "/bin:" tries "/bin" and then ".", because an empty
  // entry means the working folder.
  while (start <= folders.size()) {
    auto end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + std::string(program);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may fill fewer bytes than asked, so the loop continues from `filled`. EINTR is
    // retried and any other failure aborts, so the function never returns with `out` partly
    // filled.
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
}

Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return make_error("Os", os_error_text(e));
  if (int e = pthread_attr_setstacksize(&attr, stack_size); e != 0) {
    pthread_attr_destroy(&attr);
    return make_error("Os", os_error_text(e));
  }
  // The thread owns `start` and deletes it after `body` returns. If pthread_create fails, the
  // caller deletes it instead.
  auto* start = new Start{std::string(name), std::move(body)};
  pthread_t thread{};
  const int e = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* s = static_cast<Start*>(data);
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
        s->body();
        delete s;
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    delete start;
    return make_error("Os", os_error_text(e));
  }
  // The caller waits until `body` has finished. The thread only provides the requested stack size
  // and the name, and never runs in parallel with the caller.
  pthread_join(thread, nullptr);
  return ok();
}

// Started with the program's own environment, working folder and standard
// streams, and never waited for: a GLib child watch reaps it when it ends,
// so no zombie is left.
Result<void> spawn_detached(std::string_view program, const std::vector<std::string>& args) {
  const auto path = find_on_path(program);
  if (!path) return make_error("Io", "program not found");
  std::string name(program);
  std::vector<char*> argv;
  // argv[0] is the name as given, not the resolved path.
  argv.push_back(name.data());
  // The copies give execution writable char buffers that stay alive until posix_spawn returns.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int e = posix_spawn(&pid, path->c_str(), nullptr, nullptr, argv.data(), environ);
  if (e != 0) return make_error("Io", os_error_text(e));
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return ok();
}

void fatal(std::string_view message, SourceLocation where) {
  // stdout is flushed first so that earlier output comes before the report. The report reads like
  // "thread 'main' panicked at a.cpp:12:5:" followed by the message on the next line.
  std::fflush(stdout);
  std::string report = "thread '" + current_thread_name() + "' panicked at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                       std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

std::string current_directory() {
  std::string buffer(256, '\0');
  while (true) {
    // c_str() cuts the string at the terminating NUL, leaving the path without the buffer's unused
    // tail.
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
    // Errors other than a short buffer give an empty string. On ERANGE the buffer doubles: 256,
    // 512, 1024 and so on.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The file holds each argument followed by a NUL, and it reads as empty when it cannot be
  // opened, giving no arguments.
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // "a\0b\0" gives {"a", "b"}. The final NUL adds no empty argument, but "a\0\0b\0" keeps its
  // empty middle one.
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace kerangka::platform
