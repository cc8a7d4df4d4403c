#pragma once
// ICoreWebView2Controller and its later versions: the web view's place in
// the host's window. It makes a real child window inside the parent, which
// its bounds, visibility and focus move, so the host's window has something
// to show and hand the focus to.
#include <windows.h>

#include "answer.hpp"
#include "object.hpp"

namespace fake_webview2 {

class Environment;
class WebView;

class Controller final : public Object<Stubs<ICoreWebView2Controller4>> {
 public:
  // A controller with its child window in `parent` and its web view; fails
  // as CreateWindowExW does.
  static HRESULT create(const ComPtr<Environment>& environment, HWND parent, ComPtr<Controller>* out);
  ~Controller() override;

  HWND child() const { return child_; }
  // child, parent, visible, bounds, focused, zoom, allow-external-drop.
  void describe(Answer& answer) const;
  // The child window is gone (its parent was destroyed).
  void child_destroyed();

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                         EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override;

 private:
  explicit Controller(HWND parent);
  bool closed() const override { return closed_; }
  // Ends the web view and the child window (Close, or the last release).
  void shut();

  HWND parent_;
  HWND child_ = nullptr;
  RECT bounds_{};  // the runtime starts empty: a host must set them
  bool visible_ = true;
  double zoom_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool allow_external_drop_ = true;
  bool closed_ = false;
  ComPtr<WebView> webview_;
  Event<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_;
  Event<ICoreWebView2FocusChangedEventHandler> got_focus_;
  Event<ICoreWebView2FocusChangedEventHandler> lost_focus_;
  Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
};

}  // namespace fake_webview2
