// The engine's half of the page-message channel. A page's message becomes a
// POST of its text to kerangka-ipc://localhost/; the reply text goes back as
// the fetch's body. The sending document's origin is the Origin header that
// the engine itself adds to this cross-origin fetch (a page cannot set or
// forge it; a frame's fetch carries the frame's own origin), never anything
// the page says. The body is read without blocking the main loop and never
// beyond the shell's bound; the portable core reads the envelope.
#include <cstring>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "gtk_backend.hpp"
#include "scheme_response.hpp"
#include "web_window.hpp"

namespace kerangka::gtk {

namespace {

constexpr gsize kChunk = 64 * 1024;

// One message while its body arrives.
struct Incoming {
  GtkBackend* backend = nullptr;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  backend::PageMessage message;
};

void deliver(std::unique_ptr<Incoming> incoming) {
  auto request = std::shared_ptr<WebKitURISchemeRequest>(incoming->request.release(), GObjectUnref{});
  std::string origin = incoming->message.origin;
  backend::PageReply reply = [request, origin = std::move(origin)](std::optional<std::string> text) {
    if (!text) {
      // Dropped: the page's fetch fails and its promise never settles.
      fail_scheme_request(request.get(), "request dropped");
      return;
    }
    finish_scheme_request(request.get(), 200,
                          {{"Content-Type", "application/json"},
                           {"Access-Control-Allow-Origin", origin},
                           {"Cache-Control", "no-store"}},
                          *text);
  };
  incoming->backend->host().on_page_message(std::move(incoming->message), std::move(reply));
}

void read_more(std::unique_ptr<Incoming> incoming);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Incoming> incoming(static_cast<Incoming*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) {
    fail_scheme_request(incoming->request.get(), "unreadable page request");
    return;
  }
  gsize size = 0;
  const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    deliver(std::move(incoming));
    return;
  }
  std::string& body = incoming->message.body;
  body.append(data_bytes, size);
  if (body.size() > backend::kMaxPageMessage) {
    // Nothing past the bound is read; the shell answers a keyed message with
    // a refusal.
    body.resize(backend::kMaxPageMessage);
    incoming->message.truncated = true;
    deliver(std::move(incoming));
    return;
  }
  read_more(std::move(incoming));
}

void read_more(std::unique_ptr<Incoming> incoming) {
  // One byte past the bound tells a body at the bound from a longer one.
  const gsize room = backend::kMaxPageMessage + 1 - incoming->message.body.size();
  GInputStream* stream = incoming->stream.get();
  g_input_stream_read_bytes_async(stream, std::min(kChunk, room), G_PRIORITY_DEFAULT, nullptr, on_read,
                                  incoming.release());
}

}  // namespace

void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& engine = *static_cast<GtkBackend*>(data);
  auto window = WebWindow::from_view(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!window || !window->webview_label() || !method || std::strcmp(method, "POST") != 0) {
    fail_scheme_request(request, "not a page request");
    return;
  }
  auto incoming = std::make_unique<Incoming>();
  incoming->backend = &engine;
  incoming->request = retain(request);
  // A document with an opaque origin (sandboxed frame, data: address) sends
  // "null"; no header at all is treated the same way.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  incoming->message.origin = origin && *origin ? origin : "null";
  incoming->message.window_label = window->label();
  incoming->message.webview_label = *window->webview_label();

  incoming->stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!incoming->stream) {
    deliver(std::move(incoming));
    return;
  }
  read_more(std::move(incoming));
}

// Defines the channel function before any page script runs, taking every
// built-in it uses at once; the fetch's options live in objects without a
// prototype, so no page hook on Object.prototype sees the message.
const char* channel_script() {
  static const std::string script = std::string(R"JS(
(function () {
  if (window.)JS") + std::string(backend::kChannelFunction) + R"JS() return;
  var send = window.fetch;
  var apply = Reflect.apply;
  var create = Object.create;
  var then = Promise.prototype.then;
  var text = Response.prototype.text;
  var parse = JSON.parse;
  var target = window;
  function readText(response) { return apply(text, response, []); }
  Object.defineProperty(window, ")JS" + std::string(backend::kChannelFunction) + R"JS(", {
    value: function (body) {
      var headers = create(null);
      headers["Content-Type"] = "text/plain";
      var init = create(null);
      init.method = "POST";
      init.body = body;
      init.headers = headers;
      init.cache = "no-store";
      init.credentials = "omit";
      init.referrerPolicy = "no-referrer";
      var answer = apply(send, target, [")JS" + kChannelUrl + R"JS(", init]);
      return apply(then, apply(then, answer, [readText]), [parse]);
    }
  });
})();
)JS";
  return script.c_str();
}

}  // namespace kerangka::gtk
