/*
 * Raises events on the newest web view on the host's behalf and turns the host's reaction into an
 * answer. Each entry point records its arguments as fields and hands a lambda to raise, which
 * finds the web view, checks the calling thread and runs the matching WebView member. Those
 * members build an event args object, invoke every registered handler with it, wait for any
 * deferrals the handlers took, and then read back into the answer what the handlers set.
 * describe_webview applies the same checks without recording anything, for the state command.
 */
#include "raise.hpp"

#include "controller.hpp"
#include "event_args.hpp"
#include "log.hpp"
#include "names.hpp"
#include "profile.hpp"
#include "settings.hpp"
#include "web_resource.hpp"
#include "webview.hpp"

namespace fake_webview2 {

namespace {

// The largest response body read back.
constexpr std::size_t kMaxBody = std::size_t{32} << 20;

std::wstring json_string(std::wstring_view text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    switch (c) {
      case L'"':
        out += L"\\\"";
        break;
      case L'\\':
        out += L"\\\\";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (c < 0x20) {
          // Eight wide characters hold the six of the escape plus its terminator.
          wchar_t escaped[8];
          swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + L"\"";
}

// Records the raise, finds the web view, checks the thread, lets `body`
// raise the event and records the answer.
template <class Body>
Answer raise(const char* event, const Fields& fields, Body&& body) {
  // The raise is recorded before the web view is looked up, so a raise that fails with no-webview
  // or wrong-thread still appears in the log, followed by its error answer.
  record(std::string("fake.raise ") + event, fields);
  const ComPtr<WebView> webview = WebView::newest();
  // The body runs only with a live web view on its owner thread; otherwise the answer is an error
  // and no handler is called.
  Answer answer = !webview                        ? Answer::error("no-webview")
                  : !webview->on_owner_thread() ? Answer::error("wrong-thread")
                                                : body(*webview.Get());
  record_line("fake.answer " + answer.text());
  return answer;
}

// Invokes each handler of `event` with `args`; the number of handlers.
template <class Handler, class Args>
long long invoke(WebView& sender, const Event<Handler>& event, Args* args) {
  // The returned count is the number of handlers invoked, so two registered handlers give
  // handlers=2.
  const auto handlers = event.handlers();
  for (const auto& handler : handlers) handler->Invoke(&sender, args);
  return static_cast<long long>(handlers.size());
}

}  // namespace

// ---- On the web view ---------------------------------------------------------------------

Answer WebView::new_window(const NewWindowEvent& event) {
  const auto args = make<NewWindowArgs>(wide(event.uri), event.user_initiated, wide(event.name));
  const long long handlers = invoke(*this, new_window_requested_, args.Get());
  // A failure reported while waiting on the deferrals replaces the whole answer with an error.
  // Otherwise the flags reflect what the handlers set on the args, including whether any of them
  // supplied a new window.
  if (const auto failure = wait_for(args->deferrals)) return Answer::error(*failure);
  return Answer::ok()
      .with("handlers", handlers)
      .with_flag("handled", args->handled)
      .with_flag("new-window", args->new_window != nullptr);
}

Answer WebView::download(const DownloadEvent& event) {
  const auto args =
      make<DownloadArgs>(wide(event.uri), wide(event.path), wide(event.mime), wide(event.disposition), event.size);
  const long long handlers = invoke(*this, download_starting_, args.Get());
  if (const auto failure = wait_for(args->deferrals)) return Answer::error(*failure);
  return Answer::ok()
      .with("handlers", handlers)
      .with_flag("cancel", args->cancel)
      .with_flag("handled", args->handled)
      .with("path", utf8(*args->result_path));
}

Answer WebView::window_close() {
  // These events have no args object, so a null IUnknown is passed to each handler.
  return Answer::ok().with("handlers", invoke(*this, window_close_requested_, static_cast<IUnknown*>(nullptr)));
}

Answer WebView::full_screen(bool contains) {
  // The state is stored before the handlers run, so a handler that reads it back sees the new
  // value.
  full_screen_ = contains;
  return Answer::ok().with("handlers", invoke(*this, full_screen_changed_, static_cast<IUnknown*>(nullptr)));
}

Answer WebView::title(const std::string& text) {
  // As with full screen, the new title is in place before the handlers are invoked.
  title_ = wide(text);
  return Answer::ok().with("handlers", invoke(*this, document_title_changed_, static_cast<IUnknown*>(nullptr)));
}

Answer WebView::web_resource_request(const WebResourceEvent& event) {
  const std::wstring uri = wide(event.uri);
  // Without a matching filter no event is raised and no handler runs, which is reported as
  // matched=0.
  if (!filtered(uri, event.context, event.source)) return Answer::ok().with("matched", "0");
  Headers headers;
  if (!event.origin.empty()) headers.emplace_back(L"Origin", wide(event.origin));
  std::wstring header_text;
  for (const auto& line : event.headers) header_text += wide(line) + L"\n";
  for (auto& header : parse_headers(header_text)) headers.push_back(std::move(header));
  // An empty body gives the request no content stream at all, rather than an empty stream.
  const auto args = make<WebResourceArgs>(
      make_request(uri, wide(event.method), std::move(headers),
                   event.body.empty() ? ComPtr<IStream>() : memory_stream(event.body)),
      event.context, event.source);
  const long long handlers = invoke(*this, web_resource_requested_, args.Get());
  if (const auto failure = wait_for(args->deferrals)) return Answer::error(*failure);
  Answer answer = Answer::ok().with("matched", "1").with("handlers", handlers);
  // If no handler set a response, only response=0 is added. Otherwise the status, the headers and
  // up to kMaxBody bytes of the body are read into the answer.
  if (!args->response) return answer.with("response", "0");
  answer.with("response", "1");
  read_response(args->response.Get(), answer, kMaxBody);
  return answer;
}

Answer WebView::web_message(const WebMessageEvent& event) {
  // As the runtime: with web messages turned off, none reaches the host.
  if (settings_ && !settings_->is_on(Settings::IsWebMessageEnabled)) return Answer::ok().with("delivered", "0");
  std::optional<std::wstring> text;
  // A posted string reaches the args both as it is and in its JSON form, so the text hi arrives
  // with JSON "hi". For a JSON message, `json` is passed and no string is set.
  if (event.text) text = wide(*event.text);
  const auto args = make<WebMessageArgs>(wide(event.source), text ? json_string(*text) : wide(event.json), text);
  return Answer::ok().with("handlers", invoke(*this, web_message_received_, args.Get()));
}

Answer WebView::permission(const PermissionEvent& event) {
  const auto args = make<PermissionArgs>(wide(event.uri), event.kind, event.user_initiated);
  const long long handlers = invoke(*this, permission_requested_, args.Get());
  if (const auto failure = wait_for(args->deferrals)) return Answer::error(*failure);
  return Answer::ok()
      .with("handlers", handlers)
      .with("state", permission_state_name(args->state))
      .with_flag("handled", args->handled);
}

Answer WebView::describe() const {
  Answer answer = Answer::ok();
  answer.with("source", utf8(source_));
  answer.with("title", utf8(title_));
  answer.with_flag("full-screen", full_screen_);
  answer.with("scripts", static_cast<long long>(scripts_.size()));
  answer.with("pending-scripts", pending_scripts_);
  // Each web resource filter becomes one filter field holding its uri, context and source kinds,
  // separated by spaces.
  for (const auto& filter : filters_) {
    answer.with("filter",
                utf8(filter.uri) + " " + context_name(filter.context) + " " + source_kinds_name(filter.kinds));
  }
  answer.with("handlers.NewWindowRequested", static_cast<long long>(new_window_requested_.size()));
  answer.with("handlers.WebResourceRequested", static_cast<long long>(web_resource_requested_.size()));
  answer.with("handlers.WebMessageReceived", static_cast<long long>(web_message_received_.size()));
  answer.with("handlers.DownloadStarting", static_cast<long long>(download_starting_.size()));
  answer.with("handlers.ContainsFullScreenElementChanged", static_cast<long long>(full_screen_changed_.size()));
  answer.with("handlers.WindowCloseRequested", static_cast<long long>(window_close_requested_.size()));
  answer.with("handlers.DocumentTitleChanged", static_cast<long long>(document_title_changed_.size()));
  answer.with("handlers.PermissionRequested", static_cast<long long>(permission_requested_.size()));
  answer.with("handlers.FrameCreated", static_cast<long long>(frame_created_.size()));
  // The controller, settings and profile each add their own fields, but only when present.
  if (controller_ != nullptr) controller_->describe(answer);
  if (settings_) settings_->describe(answer);
  if (profile_) profile_->describe(answer);
  return answer;
}

// ---- Entry points --------------------------------------------------------------------------

Answer raise_new_window(const NewWindowEvent& event) {
  return raise("new-window",
               {{"uri", event.uri}, {"user-initiated", event.user_initiated ? "1" : "0"}, {"name", event.name}},
               [&](WebView& webview) { return webview.new_window(event); });
}

Answer raise_download(const DownloadEvent& event) {
  return raise("download",
               {{"uri", event.uri},
                {"path", event.path},
                {"mime", event.mime},
                {"disposition", event.disposition},
                {"size", std::to_string(event.size)}},
               [&](WebView& webview) { return webview.download(event); });
}

Answer raise_window_close() {
  return raise("window-close", {}, [](WebView& webview) { return webview.window_close(); });
}

Answer raise_full_screen(bool contains) {
  return raise("full-screen", {{"contains", contains ? "1" : "0"}},
               [&](WebView& webview) { return webview.full_screen(contains); });
}

Answer raise_title(const std::string& title) {
  return raise("title", {{"text", title}}, [&](WebView& webview) { return webview.title(title); });
}

Answer raise_web_resource_request(const WebResourceEvent& event) {
  // Every header is its own field, and the body is recorded even when empty, so the log shows
  // exactly what was raised.
  Fields fields{{"method", event.method}, {"uri", event.uri}, {"origin", event.origin}};
  for (const auto& header : event.headers) fields.emplace_back("header", header);
  fields.emplace_back("body", event.body);
  fields.emplace_back("context", context_name(event.context));
  fields.emplace_back("source", source_kinds_name(event.source));
  return raise("web-resource-request", fields, [&](WebView& webview) { return webview.web_resource_request(event); });
}

Answer raise_web_message(const WebMessageEvent& event) {
  Fields fields{{"source", event.source}};
  // Only the form the web view will use is recorded: the string when set, else the JSON.
  if (event.text) {
    fields.emplace_back("string", *event.text);
  } else {
    fields.emplace_back("json", event.json);
  }
  return raise("web-message", fields, [&](WebView& webview) { return webview.web_message(event); });
}

Answer raise_permission(const PermissionEvent& event) {
  return raise("permission",
               {{"uri", event.uri},
                {"kind", permission_kind_name(event.kind)},
                {"user-initiated", event.user_initiated ? "1" : "0"}},
               [&](WebView& webview) { return webview.permission(event); });
}

Answer describe_webview() {
  // This does the same lookup and thread check as raise, but records nothing, so reading state
  // leaves the log unchanged.
  const ComPtr<WebView> webview = WebView::newest();
  if (!webview) return Answer::error("no-webview");
  if (!webview->on_owner_thread()) return Answer::error("wrong-thread");
  return webview->describe();
}

}  // namespace fake_webview2
