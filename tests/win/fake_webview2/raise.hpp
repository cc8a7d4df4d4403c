#pragma once
// Raising events on the newest open web view, as the page or the runtime
// would, and reporting what the host decided. Called on the thread that
// owns the web view (an error answer otherwise). Each raise is recorded as
// "fake.raise <event> ..." and its answer as "fake.answer ...".
#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <vector>

#include "answer.hpp"

namespace fake_webview2 {

struct NewWindowEvent {
  std::string uri;
  bool user_initiated = true;
  std::string name;  // the target name the page gave
};

struct DownloadEvent {
  std::string uri;
  std::string path;  // the result file path the runtime suggests
  std::string mime;
  std::string disposition;
  long long size = -1;
};

struct WebResourceEvent {
  std::string method = "GET";
  std::string uri;
  // Sets an Origin header (before `headers`), as a request from a document of
  // that origin carries it; none when empty.
  std::string origin;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

struct WebMessageEvent {
  std::string source;  // the address of the sending document
  std::string json;    // the message as JSON
  // Set when the page posted a string: the message; `json` is then ignored.
  std::optional<std::string> text;
};

struct PermissionEvent {
  std::string uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  bool user_initiated = true;
};

// ok handlers=<n> handled=0|1 new-window=0|1
Answer raise_new_window(const NewWindowEvent& event);
// ok handlers=<n> cancel=0|1 handled=0|1 path=<result file path>
Answer raise_download(const DownloadEvent& event);
// ok handlers=<n>
Answer raise_window_close();
// ok handlers=<n>
Answer raise_full_screen(bool contains_full_screen_element);
// ok handlers=<n>
Answer raise_title(const std::string& title);
// ok matched=0 (no filter takes the request: no event), or
// ok matched=1 handlers=<n> response=0, or
// ok matched=1 handlers=<n> response=1 status=<n> reason=<r> header=<Name: value>... body=<bytes>
Answer raise_web_resource_request(const WebResourceEvent& event);
// ok handlers=<n>, or ok delivered=0 when the host turned web messages off
Answer raise_web_message(const WebMessageEvent& event);
// ok handlers=<n> state=default|allow|deny handled=0|1
Answer raise_permission(const PermissionEvent& event);

// The newest open web view's state (command `state`).
Answer describe_webview();

}  // namespace fake_webview2
