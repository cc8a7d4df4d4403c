/*
 * Keeps the ordered record of calls. record builds a line from a name and fields, and record_line
 * appends it to an in-memory vector under one mutex; when FAKE_WEBVIEW2_LOG names a file, the line
 * also goes there. The file is opened on the first recorded line and only once, even if that open
 * fails. A thread-local counter raised by Quiet drops that thread's lines. log_lines copies the
 * in-memory list and clear_log empties it, while the file keeps every line.
 */
#include "log.hpp"

#include <windows.h>

#include <mutex>

#include "protocol.hpp"

namespace fake_webview2 {

namespace {

struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool file_opened = false;
};

Log& the_log() {
  static Log* log = new Log;  // outlives every object that records at exit
  return *log;
}

HANDLE open_file() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", path, MAX_PATH * 4);
  // A result of 0 means the variable is unset. A result at or above the buffer size is the size
  // the value would need, so it did not fit. In both cases no file is used.
  if (length == 0 || length >= MAX_PATH * 4) return INVALID_HANDLE_VALUE;
  // Appends, so that a reader and later copies of the program share it.
  return ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

thread_local int quiet = 0;

}  // namespace

Quiet::Quiet() { ++quiet; }
Quiet::~Quiet() { --quiet; }

void record_line(std::string line) {
  // A quiet thread's line is dropped before the lock is taken, so it is neither kept nor written.
  if (quiet > 0) return;
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (!log.file_opened) {
    log.file = open_file();
    log.file_opened = true;
  }
  if (log.file != INVALID_HANDLE_VALUE) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(log.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  log.lines.push_back(std::move(line));
}

void record(std::string_view what, const Fields& fields) {
  std::string line(what);
  for (const auto& [name, value] : fields) {
    if (value) {
      line += protocol::field(name, *value);
    } else {
      // A field without a value becomes a space and its bare name.
      line += " " + name;
    }
  }
  record_line(std::move(line));
}

std::vector<std::string> log_lines() {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  return log.lines;
}

void clear_log() {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  log.lines.clear();
}

}  // namespace fake_webview2
