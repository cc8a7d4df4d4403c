#include "browser_keys.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "find_bar.hpp"
#include "shell_world.hpp"

namespace kerangka::gtk {

namespace {

enum class Input { Key, Button };

constexpr guint kCtrl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kAlt = GDK_MOD1_MASK;
constexpr guint kAnyModifiers = ~0u;
// The modifiers a key must match exactly; lock keys and the like are ignored.
constexpr guint kModifierMask = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

// How the page script names the inputs whose verdict it reports.
constexpr const char* kPageButton = "button";

struct BrowserKey {
  Input input;
  guint code;        // GDK key value (letters in lower case), or mouse button
  guint modifiers;   // exactly these of Ctrl, Shift, Alt and Super
  BrowserAction action;
  // Null: the engine hands back to the window every key whose default the
  // page did not prevent, and that hand-back is the verdict. A name: the
  // engine keeps the key for itself (it scrolls on Alt+Left and Alt+Right)
  // or the page sees the input only as a mouse event, so the page script in
  // the shell's world reports whether the page prevented it, under this name.
  const char* page_name;
};

using enum BrowserAction;

// The browser keys of the window.
constexpr BrowserKey kBrowserKeys[] = {
    // input          key or button       modifiers        action                 page's verdict
    {Input::Key,      GDK_KEY_F5,         0,               Reload,                nullptr},
    {Input::Key,      GDK_KEY_r,          kCtrl,           Reload,                nullptr},
    {Input::Key,      GDK_KEY_Reload,     0,               Reload,                nullptr},
    {Input::Key,      GDK_KEY_F5,         kCtrl,           ReloadBypassingCache,  nullptr},
    {Input::Key,      GDK_KEY_F5,         kShift,          ReloadBypassingCache,  nullptr},
    {Input::Key,      GDK_KEY_r,          kCtrl | kShift,  ReloadBypassingCache,  nullptr},
    {Input::Key,      GDK_KEY_Reload,     kCtrl,           ReloadBypassingCache,  nullptr},
    {Input::Key,      GDK_KEY_Left,       kAlt,            Back,                  "ArrowLeft"},
    {Input::Key,      GDK_KEY_Right,      kAlt,            Forward,               "ArrowRight"},
    {Input::Key,      GDK_KEY_Back,       0,               Back,                  nullptr},
    {Input::Key,      GDK_KEY_Forward,    0,               Forward,               nullptr},
    {Input::Button,   8,                  kAnyModifiers,   Back,                  kPageButton},
    {Input::Button,   9,                  kAnyModifiers,   Forward,               kPageButton},
    {Input::Key,      GDK_KEY_p,          kCtrl,           Print,                 nullptr},
    {Input::Key,      GDK_KEY_f,          kCtrl,           Find,                  nullptr},
    {Input::Key,      GDK_KEY_F3,         0,               FindNext,              nullptr},
    {Input::Key,      GDK_KEY_g,          kCtrl,           FindNext,              nullptr},
    {Input::Key,      GDK_KEY_F3,         kShift,          FindPrevious,          nullptr},
    {Input::Key,      GDK_KEY_g,          kCtrl | kShift,  FindPrevious,          nullptr},
    {Input::Key,      GDK_KEY_F11,        kAnyModifiers,   LeftToPage,            nullptr},
    {Input::Key,      GDK_KEY_F12,        0,               Off,                   nullptr},
    {Input::Key,      GDK_KEY_i,          kCtrl | kShift,  Off,                   nullptr},
    {Input::Key,      GDK_KEY_j,          kCtrl | kShift,  Off,                   nullptr},
    {Input::Key,      GDK_KEY_c,          kCtrl | kShift,  Off,                   nullptr},
    {Input::Key,      GDK_KEY_plus,       kCtrl | kShift,  Off,                   nullptr},
    {Input::Key,      GDK_KEY_equal,      kCtrl,           Off,                   nullptr},
    {Input::Key,      GDK_KEY_minus,      kCtrl,           Off,                   nullptr},
    {Input::Key,      GDK_KEY_0,          kCtrl,           Off,                   nullptr},
    {Input::Key,      GDK_KEY_KP_Add,     kCtrl,           Off,                   nullptr},
    {Input::Key,      GDK_KEY_KP_Subtract, kCtrl,          Off,                   nullptr},
};

constexpr const char* kVerdictHandler = "kerangkaBrowserKeys";

// A press waits this long for the page's verdict; a page too busy to answer
// in time loses the key, so that no navigation lands seconds later.
constexpr gint64 kVerdictWait = 3 * G_USEC_PER_SEC;
constexpr std::size_t kMaxPending = 16;

bool acts(BrowserAction action) { return action != LeftToPage && action != Off; }

bool modifiers_match(guint wanted, guint state) {
  return wanted == kAnyModifiers || wanted == (state & kModifierMask);
}

const BrowserKey* find_input(Input input, guint code, guint state) {
  for (const auto& key : kBrowserKeys) {
    if (key.input == input && key.code == code && modifiers_match(key.modifiers, state)) return &key;
  }
  return nullptr;
}

const BrowserKey* find_key(const GdkEventKey* event) {
  return find_input(Input::Key, gdk_keyval_to_lower(event->keyval), event->state);
}

// Reports, after the page's own listeners have all run, whether the page
// prevented the default of the keys and buttons named in the table. Only
// real input counts (isTrusted); the report goes through a handler that
// exists in the shell's world alone.
std::string verdict_script() {
  std::string keys = "[";
  for (const auto& key : kBrowserKeys) {
    if (key.input != Input::Key || !key.page_name) continue;
    if (keys.size() > 1) keys += ",";
    const auto flag = [&](guint mask) { return (key.modifiers & mask) ? "true" : "false"; };
    keys += std::string("['") + key.page_name + "'," + flag(kCtrl) + "," + flag(kShift) + "," + flag(kAlt) + "]";
  }
  keys += "]";
  return std::string(R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS") +
         kVerdictHandler + R"JS(;
  if (!handler) return;
  var keys = )JS" + keys + R"JS(;
  function report(input, events) {
    // A task after the dispatch: every listener of the page has run by then,
    // including those that stopped the event's propagation.
    setTimeout(function () {
      handler.postMessage({input: input, prevented: events.some(function (e) { return e.defaultPrevented; })});
    }, 0);
  }
  window.addEventListener('keydown', function (e) {
    if (!e.isTrusted || e.metaKey) return;
    for (var i = 0; i < keys.length; i++) {
      var k = keys[i];
      if (e.key === k[0] && e.ctrlKey === k[1] && e.shiftKey === k[2] && e.altKey === k[3]) {
        report(e.key, [e]);
        return;
      }
    }
  }, true);
  // The engine hands the back and forward buttons to the page as button 0
  // while no button is held; the press and the release both count.
  var press = null;
  window.addEventListener('mousedown', function (e) {
    if (!e.isTrusted) return;
    var other = e.button === 3 || e.button === 4 || (e.button === 0 && (e.buttons & 1) === 0);
    press = other ? e : null;
  }, true);
  window.addEventListener('mouseup', function (e) {
    if (!e.isTrusted || !press) return;
    var down = press;
    press = null;
    report(')JS" + kPageButton + R"JS(', [down, e]);
  }, true);
})();
)JS";
}

}  // namespace

BrowserKeys::BrowserKeys(WebKitWebView* view, FindBar& find_bar)
    : view_(view), find_bar_(find_bar), content_(retain(webkit_web_view_get_user_content_manager(view))) {
  static const std::string script = verdict_script();
  add_shell_world_script(content_.get(), script.c_str());
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kVerdictHandler, kShellWorld);

  const std::string verdict_signal = std::string("script-message-received::") + kVerdictHandler;
  connections_.emplace_back(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  connections_.emplace_back(view_, "key-press-event", G_CALLBACK(on_key_unhandled), this, G_CONNECT_AFTER);
  connections_.emplace_back(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  connections_.emplace_back(view_, "destroy", G_CALLBACK(on_view_destroy), this);
  connections_.emplace_back(content_.get(), verdict_signal.c_str(), G_CALLBACK(on_page_verdict), this);
  connections_.emplace_back(find_bar_.entry(), "key-press-event", G_CALLBACK(on_find_bar_key), this);
}

BrowserKeys::~BrowserKeys() {
  if (print_idle_ != 0) g_source_remove(print_idle_);
  connections_.clear();
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kVerdictHandler,
                                                                          kShellWorld);
}

// Every key first goes to the page. A key whose verdict comes from the page
// script starts waiting for it here.
gboolean BrowserKeys::on_key_press(GtkWidget*, GdkEventKey* event, BrowserKeys* self) {
  const BrowserKey* key = find_key(event);
  if (key && key->page_name && acts(key->action)) self->wait_for_page(key->action, key->page_name, event->time);
  return FALSE;
}

// The engine hands a key back (and the window sees it a second time) only
// when the page did not prevent its default and the engine had no use for it.
gboolean BrowserKeys::on_key_unhandled(GtkWidget*, GdkEventKey* event, BrowserKeys* self) {
  const BrowserKey* key = find_key(event);
  if (!key || !acts(key->action)) return FALSE;
  if (key->page_name) {
    std::erase_if(self->pending_,
                  [&](const Pending& p) { return p.time == event->time && p.page_name == key->page_name; });
  }
  self->perform(key->action);
  return TRUE;
}

gboolean BrowserKeys::on_button_release(GtkWidget*, GdkEventButton* event, BrowserKeys* self) {
  const BrowserKey* key = find_input(Input::Button, event->button, event->state);
  if (key && acts(key->action)) self->wait_for_page(key->action, key->page_name, event->time);
  return FALSE;
}

void BrowserKeys::wait_for_page(BrowserAction action, const char* page_name, guint32 time) {
  const gint64 now = g_get_monotonic_time();
  std::erase_if(pending_, [&](const Pending& p) { return now - p.since > kVerdictWait; });
  // The engine hands an unused key back through the same handler.
  const bool repeat = std::any_of(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.time == time && p.page_name == page_name; });
  if (repeat) return;
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  pending_.push_back({action, page_name, time, now});
}

// The page's word on the oldest waiting press of that input. Without such a
// press the message changes nothing, so a page cannot act on its own.
void BrowserKeys::on_page_verdict(WebKitUserContentManager*, WebKitJavascriptResult* result, BrowserKeys* self) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  const std::string input = message_string(message, "input", 64);
  const bool prevented = message_flag(message, "prevented");

  const gint64 now = g_get_monotonic_time();
  std::erase_if(self->pending_, [&](const Pending& p) { return now - p.since > kVerdictWait; });
  auto it = std::find_if(self->pending_.begin(), self->pending_.end(),
                         [&](const Pending& p) { return input == p.page_name; });
  if (it == self->pending_.end()) return;
  const BrowserAction action = it->action;
  self->pending_.erase(it);
  if (!prevented) self->perform(action);
}

// Keys typed in the find bar never reach the page: the table's keys act at
// once there (the find bar itself takes Enter and Escape first).
gboolean BrowserKeys::on_find_bar_key(GtkWidget*, GdkEventKey* event, BrowserKeys* self) {
  const BrowserKey* key = find_key(event);
  if (!key || !acts(key->action)) return FALSE;
  self->perform(key->action);
  return TRUE;
}

// A page's window.close() destroys the view and leaves the window; the find
// bar's keys have nothing to act on then.
void BrowserKeys::on_view_destroy(GtkWidget*, BrowserKeys* self) {
  self->view_ = nullptr;
  self->pending_.clear();
}

void BrowserKeys::perform(BrowserAction action) {
  if (!view_) return;
  switch (action) {
    case Reload:
      webkit_web_view_reload(view_);
      break;
    case ReloadBypassingCache:
      webkit_web_view_reload_bypass_cache(view_);
      break;
    case Back:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      break;
    case Forward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      break;
    case Print:
      // Outside the key's own handling: the print dialog runs a loop of its own.
      if (print_idle_ == 0) print_idle_ = g_idle_add(print_now, this);
      break;
    case Find:
      find_bar_.open();
      break;
    case FindNext:
      find_bar_.find_next();
      break;
    case FindPrevious:
      find_bar_.find_previous();
      break;
    case LeftToPage:
    case Off:
      break;
  }
}

// As the page's own window.print() does: the engine's print operation with
// its dialog, over the window.
gboolean BrowserKeys::print_now(gpointer data) {
  auto* self = static_cast<BrowserKeys*>(data);
  self->print_idle_ = 0;
  if (!self->view_) return G_SOURCE_REMOVE;
  GtkWidget* view = GTK_WIDGET(self->view_);
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (gtk_widget_in_destruction(view) || !gtk_widget_is_toplevel(top)) return G_SOURCE_REMOVE;
  self->print_ = adopt(webkit_print_operation_new(self->view_));
  // The dialog runs the main loop until it is answered, and this object may
  // be gone by then: hold what the call uses, and touch nothing after it.
  auto operation = retain(self->print_.get());
  auto window = retain(top);
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window.get()));
  return G_SOURCE_REMOVE;
}

}  // namespace kerangka::gtk
