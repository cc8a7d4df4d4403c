/*
 * The fake environment's methods: each first passes its name and arguments to call and returns any
 * failure from it unchanged, before checking its own pointers, then builds what was asked for.
 * Controller creation only queues work on the caller's message loop; the queued task may take an
 * injected failure, makes the Controller with its child window, records the result and then
 * invokes the host's completion handler. Requests and responses are built by make_request and
 * make_response, and strings go back through hand_out.
 */
#include "environment.hpp"

#include "config.hpp"
#include "controller.hpp"
#include "message_loop.hpp"
#include "web_resource.hpp"

namespace fake_webview2 {

namespace {

// The interface versions this object answers to, from the first up to ICoreWebView2Environment15,
// the one Stubs is built on; kEnvironment pairs them with the name "environment", which the
// constructor hands to Object.
constexpr Version kEnvironmentVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment),   FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment2),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment3),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment4),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment5),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment6),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment7),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment8),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment9),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment10),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment11), FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment12),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment13), FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment14),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Environment15)};
constexpr Kind kEnvironment{"environment", kEnvironmentVersions};

}  // namespace

Environment::Environment(std::wstring browser_folder, std::wstring user_data_folder)
    : Object(kEnvironment),
      browser_folder_(std::move(browser_folder)),
      user_data_folder_(std::move(user_data_folder)) {}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // call comes before the handler and parent checks, so its failure is returned even when the
  // handler is null or the parent is not a window.
  if (const HRESULT hr = call("CreateCoreWebView2Controller", {{"parent", handle(parent)}}); FAILED(hr)) return hr;
  if (handler == nullptr) return E_POINTER;
  // The parent is checked now, but the queued task runs later; a parent destroyed in between shows
  // up as the result of Controller::create.
  if (!::IsWindow(parent)) return E_INVALIDARG;
  // Completes later, from the caller's message loop, as the runtime does.
  using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
  // The task holds its own ComPtr references, so the environment and the handler stay alive until
  // it runs even if the host releases both right after this call.
  post([environment = ComPtr<Environment>(this), parent, completed = ComPtr<Handler>(handler)] {
    ComPtr<Controller> controller;
    // An injected failure is checked first; when it fails, Controller::create is never called, so
    // no child window is made.
    HRESULT hr = injected_failure("environment.CreateCoreWebView2Controller.completed");
    if (SUCCEEDED(hr)) hr = Controller::create(environment, parent, &controller);
    // The result is recorded before the handler runs, so it comes before anything the handler
    // does.
    record("environment.CreateCoreWebView2Controller.completed", {{"result", hresult(hr)}});
    // On failure the handler gets null. On success it gets the controller as a raw pointer; if it
    // takes no reference, the local ComPtr's release at the end of the task is the last one, and
    // the controller shuts down.
    completed->Invoke(hr, SUCCEEDED(hr) ? controller.Get() : nullptr);
  });
  // S_OK only means the work was queued; the real result reaches the handler.
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  // The content stream is recorded only as present ("1") or absent ("0").
  if (const HRESULT hr = call("CreateWebResourceResponse", {{"status", std::to_string(status)},
                                                            {"reason", utf8(reason)},
                                                            {"headers", utf8(headers)},
                                                            {"content", content ? "1" : "0"}});
      FAILED(hr)) {
    return hr;
  }
  // The output pointer is checked only after call, so a failure from call wins over E_POINTER.
  if (response == nullptr) return E_POINTER;
  *response = make_response(content, status, reason ? reason : L"", headers ? headers : L"").Detach();
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  if (const HRESULT hr = call("get_BrowserVersionString"); FAILED(hr)) return hr;
  // Read from the shared Config on each call, so a test that changes browser_version sees the new
  // value on the next call.
  return hand_out(version, with_config([](Config& config) { return config.browser_version; }));
}

HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                    EventRegistrationToken* token) {
  return add_handler("add_NewBrowserVersionAvailable", new_browser_version_, handler, token);
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  return remove_handler("remove_NewBrowserVersionAvailable", new_browser_version_, token);
}

HRESULT Environment::CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* content, LPCWSTR headers,
                                              ICoreWebView2WebResourceRequest** request) {
  if (const HRESULT hr = call("CreateWebResourceRequest",
                              {{"uri", utf8(uri)}, {"method", utf8(method)}, {"headers", utf8(headers)}});
      FAILED(hr)) {
    return hr;
  }
  // content may be null; uri, method and the output may not.
  if (uri == nullptr || method == nullptr || request == nullptr) return E_POINTER;
  *request = make_request(uri, method, parse_headers(headers ? headers : L""), ComPtr<IStream>(content)).Detach();
  return S_OK;
}

HRESULT Environment::get_UserDataFolder(LPWSTR* folder) {
  if (const HRESULT hr = call("get_UserDataFolder"); FAILED(hr)) return hr;
  // The folder given at construction, never changed afterwards.
  return hand_out(folder, user_data_folder_);
}

}  // namespace fake_webview2
