// The native half of the page-request channel. A page's invoke call becomes a
// POST of {cmd, key, args} to kerangka-ipc://localhost/; the requesting
// document's origin is taken from the Origin header that the engine itself
// adds to this cross-origin fetch (a page cannot set or forge it), never from
// anything the page says. The answer {ok, value} goes back as the fetch's
// JSON body.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "gtk_backend.hpp"
#include "invoke_script.hpp"
#include "scheme_response.hpp"
#include "web_window.hpp"

namespace kerangka::gtk {

namespace {

constexpr gsize kMaxBody = 64 * 1024 * 1024;

bool is_main_thread() { return gettid() == getpid(); }

// The request until it is answered. Dropped unanswered (a wrong key, or a
// reply that nobody used), it fails the page's fetch, which the invoke
// script turns into a promise that never settles.
class PendingAnswer {
 public:
  PendingAnswer(WebKitURISchemeRequest* request, std::string origin)
      : request_(retain(request)), origin_(std::move(origin)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() {
    if (!request_) return;
    on_main([request = std::shared_ptr<WebKitURISchemeRequest>(request_.release(), GObjectUnref{})] {
      fail_scheme_request(request.get(), "request dropped");
    });
  }

  void answer(bool resolved, const nlohmann::json& value) {
    if (!request_) return;
    const nlohmann::json reply = {{"ok", resolved}, {"value", value}};
    std::string body = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"},
        {"Access-Control-Allow-Origin", origin_},
        {"Cache-Control", "no-store"},
    };
    on_main([request = std::shared_ptr<WebKitURISchemeRequest>(request_.release(), GObjectUnref{}),
             headers = std::move(headers), body = std::move(body)] {
      finish_scheme_request(request.get(), 200, headers, body);
    });
  }

 private:
  // The engine's objects belong to the main thread; a reply given on another
  // thread is carried there.
  static void on_main(std::function<void()> task) {
    if (is_main_thread()) {
      task();
      return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string origin_;
};

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::string();
  std::string body;
  char chunk[16384];
  while (true) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) return std::nullopt;
    body.append(chunk, read);
    if (body.size() > kMaxBody) return std::nullopt;
    if (read < sizeof chunk) break;
  }
  return body;
}

}  // namespace

void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& backend = *static_cast<GtkBackend*>(data);
  auto window = WebWindow::from_view(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!window || !window->webview_label() || !method || std::strcmp(method, "POST") != 0) {
    fail_scheme_request(request, "not a page request");
    return;
  }
  // A document with an opaque origin (sandboxed frame, data: address) sends
  // "null"; no header at all is treated the same way.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string origin_text = origin && *origin ? origin : "null";

  auto body = read_body(request);
  if (!body) {
    fail_scheme_request(request, "unreadable page request");
    return;
  }
  auto message = nlohmann::json::parse(*body, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() ||
      !message.contains("key") || !message["key"].is_string()) {
    fail_scheme_request(request, "malformed page request");
    return;
  }

  CommandRequest command;
  command.command = message["cmd"].get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    std::vector<std::uint8_t> raw;
    if (!bytes->is_array()) {
      fail_scheme_request(request, "malformed page request");
      return;
    }
    raw.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        fail_scheme_request(request, "malformed page request");
        return;
      }
      raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    command.arguments = std::move(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    command.arguments = std::move(*args);
  } else {
    command.arguments = nlohmann::json::object();
  }
  const std::string webview_label = *window->webview_label();
  command.webview = WebView(webview_label, Window(std::static_pointer_cast<WindowImpl>(window)));
  auto pending = std::make_shared<PendingAnswer>(request, origin_text);
  command.reply = CommandReply([pending](bool resolved, const nlohmann::json& value) {
    pending->answer(resolved, value);
  });

  RequestMeta meta{message["key"].get<std::string>(), origin_text, window->label(), webview_label};
  backend.host().on_page_request(meta, std::move(command));
}

// Captures fetch before any page script runs, so a page that replaces it
// later cannot intercept the shell's requests.
const char* channel_script() {
  static const std::string script = std::string(R"JS(
(function () {
  if (window.)JS") + std::string(detail::kChannelFunction) + R"JS() return;
  var send = window.fetch;
  var target = window;
  Object.defineProperty(window, ")JS" + std::string(detail::kChannelFunction) + R"JS(", {
    value: function (body) {
      return send.call(target, ")JS" + kChannelUrl + R"JS(", {
        method: "POST",
        body: body,
        headers: { "Content-Type": "text/plain" },
        cache: "no-store",
        credentials: "omit",
        referrerPolicy: "no-referrer"
      }).then(function (response) { return response.json(); });
    }
  });
})();
)JS";
  return script.c_str();
}

}  // namespace kerangka::gtk
