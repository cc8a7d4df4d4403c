/*
 * Keeps process-wide counts of live fake objects, in total and by kind, under one mutex. Object's
 * constructor and destructor raise and lower them through count_created and count_destroyed.
 * live_by_kind lists the non-zero counts in kind-name order. next_token hands out event tokens
 * from one atomic counter, starting at 1.
 */
#include "object.hpp"

#include <map>
#include <mutex>

namespace fake_webview2 {

namespace {

struct Live {
  std::mutex mutex;
  std::map<std::string, long, std::less<>> by_kind;
  long total = 0;
};

Live& live() {
  // It is never deleted, so objects destroyed during process exit can still be counted.
  static Live* counts = new Live;
  return *counts;
}

}  // namespace

std::int64_t next_token() {
  static std::atomic<std::int64_t> last{0};
  return ++last;
}

void count_created(const char* kind) {
  std::lock_guard lock(live().mutex);
  ++live().by_kind[kind];
  ++live().total;
}

void count_destroyed(const char* kind) {
  std::lock_guard lock(live().mutex);
  --live().by_kind[kind];
  --live().total;
}

long live_objects() {
  std::lock_guard lock(live().mutex);
  return live().total;
}

std::string live_by_kind() {
  std::lock_guard lock(live().mutex);
  std::string out;
  for (const auto& [kind, count] : live().by_kind) {
    // Kinds whose count has fallen back to zero stay in the map but are skipped.
    if (count != 0) out += " " + kind + "=" + std::to_string(count);
  }
  return out;
}

}  // namespace fake_webview2

namespace fake_webview2 {

HRESULT not_implemented(const char* interface_name, const char* method) noexcept {
  // Logs a "notimpl" line, unless the thread is quiet, and gives E_NOTIMPL.
  record_line(std::string("notimpl ") + interface_name + "." + method);
  return E_NOTIMPL;
}

}  // namespace fake_webview2
