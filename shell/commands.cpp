/*
 * Answers the program's own page commands. handle_command matches the request's name against three
 * constants and hands the request to its handler, and each handler ends by resolving or rejecting
 * the reply. A link is opened only after is_openable_link accepts it. Full-screen toggling is
 * allowed only from a window's own web view, and closing asks the app to exit.
 */
#include "commands.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "kerangka/app.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/utf8.hpp"

namespace veltaro {

namespace {

constexpr std::string_view kOpenLink = "buka_tautan";
constexpr std::string_view kToggleFullscreen = "alih_layar_penuh";
constexpr std::string_view kCloseApp = "tutup_aplikasi";
constexpr std::size_t kLongestLink = 4000;
constexpr std::string_view kLinkRefused = "Tautan tidak didukung";

bool refused_character(char32_t c) {
  // Refused: every code point up to space, the double quote, DEL through the no-break space, and
  // the Unicode space, line and paragraph separators.
  return c <= 0x20 || c == 0x22 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void open_link(const kerangka::CommandRequest& request) {
  // A missing or non-string url argument is rejected with the reader's error text.
  auto link = kerangka::read_string_arg(request, "url");
  if (!link) {
    request.reply.reject(kerangka::error_text(link.error()));
    return;
  }
  if (!is_openable_link(*link)) {
    request.reply.reject(std::string(kLinkRefused));
    return;
  }
  // Only a link that passed is_openable_link reaches the platform; a failure to start it is
  // rejected with its error text.
  auto started = kerangka::platform::open_link(*link);
  if (!started) {
    request.reply.reject(kerangka::error_text(started.error()));
    return;
  }
  request.reply.resolve(nullptr);
}

void toggle_fullscreen(const kerangka::CommandRequest& request) {
  const kerangka::WebView& webview = request.webview;
  if (!webview.is_window_own()) {
    request.reply.reject("runtime error: the web view `" + webview.label() +
                         "` is not the main web view of its window");
    return;
  }
  const kerangka::Window& window = webview.window();
  // The state is read first, so the answer is the new state. For example, if it was false, the
  // window is set to full screen and true is resolved.
  auto was_fullscreen = window.is_fullscreen();
  if (!was_fullscreen) {
    request.reply.reject(kerangka::error_text(was_fullscreen.error()));
    return;
  }
  if (auto set = window.set_fullscreen(!*was_fullscreen); !set) {
    request.reply.reject(kerangka::error_text(set.error()));
    return;
  }
  // Leaving full screen ends in a maximized window; a failure there changes
  // nothing of the answer.
  if (*was_fullscreen) (void)window.maximize();
  request.reply.resolve(!*was_fullscreen);
}

void close_app(const kerangka::CommandRequest& request) {
  kerangka::App app = request.webview.app();
  // The reply resolves with null even when the app handle is not valid and no exit was requested.
  if (app.valid()) app.request_exit(0);
  request.reply.resolve(nullptr);
}

}  // namespace

bool is_openable_link(std::string_view link) {
  if (link.substr(0, 8) != "https://" && link.substr(0, 7) != "http://") return false;
  // The length is in bytes, and it is checked before any character is decoded.
  if (link.size() > kLongestLink) return false;
  for (std::size_t i = 0; i < link.size();) {
    // next_scalar advances i itself. A malformed UTF-8 sequence comes back as an invalid-byte
    // value and refuses the whole link.
    const char32_t c = kerangka::utf8::next_scalar(link, i);
    if (kerangka::utf8::is_invalid_byte(c) || refused_character(c)) return false;
  }
  return true;
}

bool handle_command(kerangka::CommandRequest request) {
  const std::string_view name = request.command;
  if (name == kOpenLink) {
    open_link(request);
  } else if (name == kToggleFullscreen) {
    toggle_fullscreen(request);
  } else if (name == kCloseApp) {
    close_app(request);
  } else {
    // Any other name is left to other handlers, and the request stays unanswered here.
    return false;
  }
  return true;
}

}  // namespace veltaro
