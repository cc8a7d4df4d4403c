// Processes on Linux: starting programs and the link opener, the fatal end,
// the working directory and the argument list.
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <glib.h>

#include "kerangka/backend.hpp"
#include "os_error.hpp"

extern char** environ;

namespace kerangka::platform {

namespace {

std::string current_thread_name() {
  if (gettid() == getpid()) return "main";
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0]) return name;
  return "<unnamed>";
}

// The file that execvp would run for a bare name: the first executable
// regular file of that name in a folder of PATH.
std::optional<std::string> find_on_path(std::string_view program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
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

// Links opened whose opener has not ended yet. A page may ask for links as
// fast as it likes; the user clicks one or two at a time.
constexpr int kMaxOpenersInFlight = 8;
std::atomic<int> openers_in_flight{0};

// Started with the program's own environment, working folder and standard
// streams, and never waited for: a GLib child watch reaps it when it ends,
// so no zombie is left, and then counts it off `running` (on the loop thread).
Result<void> spawn(std::string_view program, const std::vector<std::string>& args, std::atomic<int>* running) {
  const auto path = find_on_path(program);
  if (!path) return make_error(ErrorKind::Io, "program not found");
  std::string name(program);
  std::vector<char*> argv;
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int e = posix_spawn(&pid, path->c_str(), nullptr, nullptr, argv.data(), environ);
  if (e != 0) return make_error(ErrorKind::Io, os_error_text(e));
  g_child_watch_add(
      pid,
      [](GPid child, gint, gpointer running_children) {
        g_spawn_close_pid(child);
        if (running_children) static_cast<std::atomic<int>*>(running_children)->fetch_sub(1);
      },
      running);
  return ok();
}

}  // namespace

Result<void> spawn_detached(std::string_view program, const std::vector<std::string>& args) {
  return spawn(program, args, nullptr);
}

Result<void> open_link(std::string_view link) {
  if (openers_in_flight.fetch_add(1) >= kMaxOpenersInFlight) {
    openers_in_flight.fetch_sub(1);
    return make_error(ErrorKind::Io, "too many links are being opened");
  }
  auto started = spawn("xdg-open", {std::string(link)}, &openers_in_flight);
  if (!started) openers_in_flight.fetch_sub(1);
  return started;
}

void fatal(std::string_view message, SourceLocation where) {
  std::fflush(stdout);
  std::string report = "thread '" + current_thread_name() + "' panicked at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                       std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

void exit_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

std::string current_directory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace kerangka::platform
