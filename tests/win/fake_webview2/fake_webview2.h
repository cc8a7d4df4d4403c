/* The fake WebView2 runtime's control API, for a test program that loads the
 * fake (WebView2Loader.dll) into its own process. Every function but
 * fake_webview2_live_objects and fake_webview2_pending_tasks answers with
 * text in the control channel's format (README.md), UTF-8, which the caller
 * frees with fake_webview2_free.
 *
 * The raise functions raise an event on the newest open web view at once,
 * on the calling thread, which must be the thread that owns the web view
 * (the answer is "error wrong-thread" otherwise), as the runtime raises
 * events there. They return once the host's handlers have returned and
 * every deferral they took is complete (the thread's messages are pumped
 * meanwhile). */
#ifndef FAKE_WEBVIEW2_H
#define FAKE_WEBVIEW2_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeWebResourceRequest {
  const char* method;  /* null: "GET" */
  const char* uri;
  const char* origin;  /* the origin of the requesting document: an Origin header; null: none */
  const char* headers; /* further headers, "Name: value" a line, lines ended by '\n'; may be null */
  const void* body;
  size_t body_size;
  int context;      /* a COREWEBVIEW2_WEB_RESOURCE_CONTEXT */
  int source_kinds; /* COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS; 0 means DOCUMENT */
} FakeWebResourceRequest;

/* Any control command (README.md); the answer. */
char* fake_webview2_command(const char* line);
/* The recorded calls, one a line, each ended by '\n'. */
char* fake_webview2_log(void);
/* Objects of the fake that are alive, and tasks posted and not yet run. */
long fake_webview2_live_objects(void);
long fake_webview2_pending_tasks(void);

char* fake_webview2_raise_new_window(const char* uri, int user_initiated);
char* fake_webview2_raise_download(const char* uri, const char* result_file_path);
char* fake_webview2_raise_window_close(void);
char* fake_webview2_raise_full_screen(int contains_full_screen_element);
char* fake_webview2_raise_title(const char* title);
char* fake_webview2_raise_web_resource_request(const FakeWebResourceRequest* request);
/* `json`: the message as JSON; or, when `text` is not null, the page posted
 * the string `text` (and `json` is ignored). */
char* fake_webview2_raise_web_message(const char* source, const char* json, const char* text);

void fake_webview2_free(char* answer);

#ifdef __cplusplus
}
#endif

#endif /* FAKE_WEBVIEW2_H */
