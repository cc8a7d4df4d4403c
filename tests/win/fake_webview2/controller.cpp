/*
 * Implements the fake controller. create makes a visible child window under the host's parent,
 * links it back to the controller through GWLP_USERDATA, and makes the web view. Each interface
 * method first goes through call and returns that result if it failed. Only after that does it
 * store the value and mirror it on the child window, so a failed call changes nothing. Close and
 * destruction both end in shut, which closes the web view and destroys the child, and describe
 * reports the stored state.
 */
#include "controller.hpp"

#include <cstdio>

#include "environment.hpp"
#include "message_loop.hpp"
#include "names.hpp"
#include "webview.hpp"

namespace fake_webview2 {

namespace {

// Listed from the first interface upward; the controller kind's limit set by versions counts into
// this list.
constexpr Version kControllerVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Controller), FAKE_WEBVIEW2_VERSION(ICoreWebView2Controller2),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Controller3), FAKE_WEBVIEW2_VERSION(ICoreWebView2Controller4)};
constexpr Kind kController{"controller", kControllerVersions};

constexpr wchar_t kChildClass[] = L"FakeWebView2Child";

// WM_NCDESTROY is the last message the window gets, so the controller found in GWLP_USERDATA
// learns here that its child is gone; shut clears that slot first, so a window destroyed by shut
// does not call back.
LRESULT CALLBACK child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCDESTROY) {
    if (auto* controller = reinterpret_cast<Controller*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
      controller->child_destroyed();
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Eight hex digits in ARGB order; A=255, R=0, G=128, B=255 gives ff0080ff.
std::string color(const COREWEBVIEW2_COLOR& value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value.A, value.R, value.G, value.B);
  return text;
}

}  // namespace

// The controller is adopted with the reference new gives it. If the window cannot be made, that
// reference is dropped here and the Win32 error is returned as an HRESULT, with *out left unset.
HRESULT Controller::create(const ComPtr<Environment>& environment, HWND parent, ComPtr<Controller>* out) {
  register_window_class(kChildClass, child_procedure, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  ComPtr<Controller> controller = adopt(new Controller(parent));
  controller->child_ = ::CreateWindowExW(0, kChildClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                         parent, nullptr, this_module(), nullptr);
  if (controller->child_ == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
  ::SetWindowLongPtrW(controller->child_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller.Get()));
  controller->webview_ = make<WebView>(environment, controller.Get());
  *out = std::move(controller);
  return S_OK;
}

Controller::Controller(HWND parent) : Object(kController), parent_(parent) {}

Controller::~Controller() { shut(); }

// Each part is cleared after it is torn down, so when the destructor runs shut again after Close
// it does nothing.
void Controller::shut() {
  if (webview_) {
    webview_->close();
    webview_.Reset();
  }
  // Clearing the userdata first keeps child_procedure from calling into the controller during
  // destruction. DestroyWindow works only on the thread that owns the window, so on any other
  // thread the handle is only forgotten.
  if (child_ != nullptr) {
    ::SetWindowLongPtrW(child_, GWLP_USERDATA, 0);
    if (on_owner_thread()) ::DestroyWindow(child_);
    child_ = nullptr;
  }
}

// Runs when the child is destroyed other than by shut, for example along with its parent, so later
// calls skip all window work.
void Controller::child_destroyed() {
  child_ = nullptr;
  record("controller.child-destroyed");
}

void Controller::describe(Answer& answer) const {
  answer.with("child", handle(child_));
  answer.with("parent", handle(parent_));
  // Reports the real window state, not visible_ as last put.
  answer.with_flag("visible", child_ != nullptr && ::IsWindowVisible(child_));
  answer.with("bounds", rect(bounds_));
  answer.with_flag("focused", child_ != nullptr && ::GetFocus() == child_);
  // std::to_string prints six decimals, so a zoom of 1 appears as 1.000000.
  answer.with("zoom", std::to_string(zoom_));
  answer.with("background", color(background_));
  answer.with_flag("allow-external-drop", allow_external_drop_);
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  if (const HRESULT hr = call("get_IsVisible"); FAILED(hr)) return hr;
  return give(visible, visible_);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  if (const HRESULT hr = call("put_IsVisible", {{"visible", flag(visible)}}); FAILED(hr)) return hr;
  visible_ = visible != FALSE;
  // SW_SHOWNA shows the child without activating it.
  if (child_ != nullptr) ::ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (const HRESULT hr = call("get_Bounds"); FAILED(hr)) return hr;
  return give(bounds, bounds_);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (const HRESULT hr = call("put_Bounds", {{"bounds", rect(bounds)}}); FAILED(hr)) return hr;
  bounds_ = bounds;
  // The RECT's edges become position and size: {10,20,110,220} gives x 10, y 20, width 100 and
  // height 200.
  if (child_ != nullptr) {
    ::SetWindowPos(child_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  if (const HRESULT hr = call("get_ZoomFactor"); FAILED(hr)) return hr;
  return give(zoom, zoom_);
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  if (const HRESULT hr = call("put_ZoomFactor", {{"zoom", std::to_string(zoom)}}); FAILED(hr)) return hr;
  zoom_ = zoom;
  return S_OK;
}

// Logged as one call carrying both values; bounds and zoom change together, or not at all when the
// call fails.
HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  if (const HRESULT hr = call("SetBoundsAndZoomFactor", {{"bounds", rect(bounds)}, {"zoom", std::to_string(zoom)}});
      FAILED(hr)) {
    return hr;
  }
  zoom_ = zoom;
  bounds_ = bounds;
  if (child_ != nullptr) {
    ::SetWindowPos(child_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (const HRESULT hr = call("MoveFocus", {{"reason", move_focus_reason_name(reason)}}); FAILED(hr)) return hr;
  if (child_ != nullptr) ::SetFocus(child_);
  return S_OK;
}

HRESULT Controller::add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                           EventRegistrationToken* token) {
  return add_handler("add_MoveFocusRequested", move_focus_requested_, handler, token);
}
HRESULT Controller::remove_MoveFocusRequested(EventRegistrationToken token) {
  return remove_handler("remove_MoveFocusRequested", move_focus_requested_, token);
}
HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) {
  return add_handler("add_GotFocus", got_focus_, handler, token);
}
HRESULT Controller::remove_GotFocus(EventRegistrationToken token) {
  return remove_handler("remove_GotFocus", got_focus_, token);
}
HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) {
  return add_handler("add_LostFocus", lost_focus_, handler, token);
}
HRESULT Controller::remove_LostFocus(EventRegistrationToken token) {
  return remove_handler("remove_LostFocus", lost_focus_, token);
}
HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return add_handler("add_AcceleratorKeyPressed", accelerator_key_pressed_, handler, token);
}
HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  return remove_handler("remove_AcceleratorKeyPressed", accelerator_key_pressed_, token);
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  if (const HRESULT hr = call("get_ParentWindow"); FAILED(hr)) return hr;
  return give(parent, parent_);
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  if (const HRESULT hr = call("put_ParentWindow", {{"parent", handle(parent)}}); FAILED(hr)) return hr;
  // The injected failure is checked before the window test, so a set failure is returned even for
  // an invalid parent.
  if (!::IsWindow(parent)) return E_INVALIDARG;
  parent_ = parent;
  if (child_ != nullptr) ::SetParent(child_, parent);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() { return call("NotifyParentWindowPositionChanged"); }

HRESULT Controller::Close() {
  // Goes through call_when_closed instead of call, and logs again=1 when Close is repeated.
  if (const HRESULT hr = call_when_closed("Close", {{"again", closed_ ? "1" : "0"}}); FAILED(hr)) return hr;
  closed_ = true;
  shut();
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webview) {
  if (const HRESULT hr = call("get_CoreWebView2"); FAILED(hr)) return hr;
  if (webview == nullptr) return E_POINTER;
  *webview = webview_.Get();
  (*webview)->AddRef();
  return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) {
  if (const HRESULT hr = call("get_DefaultBackgroundColor"); FAILED(hr)) return hr;
  return give(value, background_);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
  if (const HRESULT hr = call("put_DefaultBackgroundColor", {{"color", color(value)}}); FAILED(hr)) return hr;
  // As the runtime: a colour may be opaque or fully transparent, nothing between.
  if (value.A != 0 && value.A != 255) return E_INVALIDARG;
  background_ = value;
  return S_OK;
}

HRESULT Controller::get_AllowExternalDrop(BOOL* allow) {
  if (const HRESULT hr = call("get_AllowExternalDrop"); FAILED(hr)) return hr;
  return give(allow, allow_external_drop_);
}

HRESULT Controller::put_AllowExternalDrop(BOOL allow) {
  if (const HRESULT hr = call("put_AllowExternalDrop", {{"allow", flag(allow)}}); FAILED(hr)) return hr;
  // Any nonzero BOOL counts as true.
  allow_external_drop_ = allow != FALSE;
  return S_OK;
}

}  // namespace fake_webview2
