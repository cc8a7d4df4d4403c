/*
 * Declares the argument objects for each event the fake raises: what the event reports sits in
 * const private fields, and what the host decides sits in public fields (handled, cancel,
 * response, state, new window). Each args object makes its own shared Deferrals; GetDeferral hands
 * it to every Deferral it creates, so the counts outlive whichever of them is released first. The
 * raising side calls wait_for on that counter after the handlers return, then reads the public
 * fields.
 */
#pragma once
// The arguments of the events the fake raises, and their deferrals. The
// raising side reads what the host decided from the same objects once the
// handlers have returned and every deferral taken is complete.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "object.hpp"

namespace fake_webview2 {

// The deferrals taken from one event's arguments.
struct Deferrals {
  // Raised when a Deferral is made, so completed plus abandoned must reach it before wait_for
  // treats the event as settled.
  int taken = 0;
  // Raised once per deferral, by its first Complete only.
  int completed = 0;
  int abandoned = 0;  // released without Complete
};

// Waits, pumping messages, until every deferral taken is complete; nothing
// then, or why not: "deferral-abandoned" when one was released without
// Complete, "deferral-not-completed" when the configured wait passed.
std::optional<std::string> wait_for(const std::shared_ptr<Deferrals>& deferrals);

// ICoreWebView2Deferral for `deferrals`.
HRESULT give_deferral(ICoreWebView2Deferral** out, const std::shared_ptr<Deferrals>& deferrals);

// The new window request: the URI, name and user-initiated flag are fixed; the handled flag and
// the window chosen by the host are read back by the raiser.
class NewWindowArgs final : public Object<Stubs<ICoreWebView2NewWindowRequestedEventArgs3>> {
 public:
  NewWindowArgs(std::wstring uri, bool user_initiated, std::wstring name);

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override;

  // Made with the args and never replaced, so every deferral taken from them counts into the same
  // place.
  const std::shared_ptr<Deferrals> deferrals = std::make_shared<Deferrals>();
  bool handled = false;
  // Holds a reference to the window a handler put, or null if none was put.
  ComPtr<ICoreWebView2> new_window;

 private:
  const std::wstring uri_;
  const bool user_initiated_;
  const std::wstring name_;
};

// Defined only in event_args.cpp.
class DownloadOperation;

class DownloadArgs final : public Object<Stubs<ICoreWebView2DownloadStartingEventArgs>> {
 public:
  DownloadArgs(std::wstring uri, std::wstring result_path, std::wstring mime, std::wstring disposition,
               INT64 size);
  // Declared here and defined in the .cpp, where DownloadOperation is a complete type, so
  // operation_'s ComPtr can release it.
  ~DownloadArgs() override;

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

  const std::shared_ptr<Deferrals> deferrals = std::make_shared<Deferrals>();
  // Set by put_Cancel; any nonzero value is true.
  bool cancel = false;
  bool handled = false;
  // Shared with the download operation, which reports it too.
  const std::shared_ptr<std::wstring> result_path;

 private:
  // Made once in the constructor; get_DownloadOperation hands out a reference to this same object
  // each time.
  ComPtr<DownloadOperation> operation_;
};

class WebResourceArgs final : public Object<Stubs<ICoreWebView2WebResourceRequestedEventArgs2>> {
 public:
  WebResourceArgs(ComPtr<ICoreWebView2WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source);

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* source) override;

  const std::shared_ptr<Deferrals> deferrals = std::make_shared<Deferrals>();
  // Null until a handler puts a response.
  ComPtr<ICoreWebView2WebResourceResponse> response;

 private:
  const ComPtr<ICoreWebView2WebResourceRequest> request_;
  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_;
};

class WebMessageArgs final : public Object<Stubs<ICoreWebView2WebMessageReceivedEventArgs2>> {
 public:
  // `text`: the message when the page posted a string (then `json` is that
  // string as JSON).
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text);

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  const std::wstring source_;
  const std::wstring json_;
  // Empty when the page posted something other than a string; TryGetWebMessageAsString then fails
  // with E_INVALIDARG.
  const std::optional<std::wstring> text_;
};

class PermissionArgs final : public Object<Stubs<ICoreWebView2PermissionRequestedEventArgs3>> {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated);

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* saves) override;
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override;

  const std::shared_ptr<Deferrals> deferrals = std::make_shared<Deferrals>();
  // Starts as the default state until a handler puts another.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled = false;
  // Starts true; put_SavesInProfile changes it.
  bool saves_in_profile = true;

 private:
  const std::wstring uri_;
  const COREWEBVIEW2_PERMISSION_KIND kind_;
  const bool user_initiated_;
};

}  // namespace fake_webview2
