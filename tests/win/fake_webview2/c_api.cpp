// The fake's control API for a test program in the same process
// (fake_webview2.h).
#include "fake_webview2.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.hpp"
#include "log.hpp"
#include "message_loop.hpp"
#include "object.hpp"
#include "raise.hpp"
#include "startup.hpp"

using namespace fake_webview2;

namespace {

// Copies the text into a malloc'd, NUL-terminated buffer that the caller owns and releases through
// `fake_webview2_free`. It returns null only if the allocation fails. A C reader of the buffer
// stops at the first embedded NUL.
char* hand_over(const std::string& text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

char* hand_over(const Answer& answer) { return hand_over(answer.text()); }

// A null C string becomes an empty string, so the entry points accept null for their text
// arguments.
std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

}  // namespace

extern "C" {

// Each entry point that answers with text calls `ensure_started` first. The two counters below do
// not.
char* fake_webview2_command(const char* line) {
  ensure_started();
  return hand_over(execute(text(line)));
}

char* fake_webview2_log(void) {
  ensure_started();
  std::string out;
  // A newline follows each line, so an empty log gives an empty string rather than null.
  for (const auto& line : log_lines()) out += line + "\n";
  return hand_over(out);
}

long fake_webview2_live_objects(void) { return live_objects(); }

long fake_webview2_pending_tasks(void) { return pending_tasks(); }

char* fake_webview2_raise_new_window(const char* uri, int user_initiated) {
  ensure_started();
  // Any nonzero `user_initiated` counts as true.
  return hand_over(raise_new_window({text(uri), user_initiated != 0, {}}));
}

char* fake_webview2_raise_download(const char* uri, const char* result_file_path) {
  ensure_started();
  return hand_over(raise_download({text(uri), text(result_file_path), {}, {}, -1}));
}

char* fake_webview2_raise_window_close(void) {
  ensure_started();
  return hand_over(raise_window_close());
}

char* fake_webview2_raise_full_screen(int contains_full_screen_element) {
  ensure_started();
  return hand_over(raise_full_screen(contains_full_screen_element != 0));
}

char* fake_webview2_raise_title(const char* title) {
  ensure_started();
  return hand_over(raise_title(text(title)));
}

char* fake_webview2_raise_web_resource_request(const FakeWebResourceRequest* request) {
  ensure_started();
  // A null request still gets an answer in the same "error <reason>" form.
  if (request == nullptr) return hand_over(Answer::error("no-request"));
  WebResourceEvent event;
  // The method is set only when one is given, so a null method keeps the event's default.
  if (request->method != nullptr) event.method = request->method;
  event.uri = text(request->uri);
  event.origin = text(request->origin);
  const std::string headers = text(request->headers);
  // Splits the headers on '\n' and skips empty lines, so "A: 1\n\nB: 2\n" gives two entries. A
  // '\r' stays part of its line.
  for (std::size_t start = 0; start < headers.size();) {
    std::size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    if (end > start) event.headers.push_back(headers.substr(start, end - start));
    start = end + 1;
  }
  // Copies `body_size` raw bytes, which may include NULs. A null body leaves the body empty
  // whatever `body_size` says.
  if (request->body != nullptr) event.body.assign(static_cast<const char*>(request->body), request->body_size);
  event.context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(request->context);
  // A `source_kinds` value of 0 is taken as a document request.
  event.source = request->source_kinds == 0
                     ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
                     : static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(request->source_kinds);
  return hand_over(raise_web_resource_request(event));
}

char* fake_webview2_raise_web_message(const char* source, const char* json, const char* string) {
  ensure_started();
  WebMessageEvent event{text(source), text(json), std::nullopt};
  // A null string stays `nullopt`, which keeps an absent string apart from an empty one. Null
  // `source` and `json` simply become empty.
  if (string != nullptr) event.text = string;
  return hand_over(raise_web_message(event));
}

// Releases buffers from `hand_over`; passing null does nothing, as with `free`.
void fake_webview2_free(char* answer) { std::free(answer); }

}  // extern "C"
