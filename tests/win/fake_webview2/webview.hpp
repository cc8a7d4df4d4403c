/*
 * Stands in for the browser's web view object in host tests, answering ICoreWebView2 up to version
 * 29. It keeps what a host has set on it (source, title, full-screen state, document scripts and
 * resource filters), and one Event list for each kind of handler a host can add. The raise methods
 * deliver a scripted event to those lists and report the outcome as an Answer, and filtered()
 * decides whether a resource request reaches the web-resource handlers at all. The owning
 * Controller ends it through close(). After that, closed() reports true and the object drops its
 * handlers instead of serving calls.
 */
#pragma once
// ICoreWebView2 and its later versions: navigation, document scripts,
// messages, resource filters and the events a host handles.
#include <windows.h>

#include <string>
#include <vector>

#include "object.hpp"
#include "raise.hpp"

namespace fake_webview2 {

class Controller;
class Environment;
class Profile;
class Settings;

// ICoreWebView2 methods not declared here are left to the Stubs base. Each one overridden below
// takes part in what the fake records or raises.
class WebView final : public Object<Stubs<ICoreWebView2_29>> {
 public:
  // Holds a reference to the environment for the object's whole life. The controller is only
  // pointed to, because the controller owns this object.
  WebView(ComPtr<Environment> environment, Controller* controller);
  ~WebView() override;

  // The newest web view that is open, if any.
  static ComPtr<WebView> newest();

  // Ends the web view (its controller closed or went away): it releases its
  // handlers and refuses further calls.
  void close();

  // Raising events (raise.cpp).
  Answer new_window(const NewWindowEvent& event);
  // Each raise method delivers one event to the matching Event list and returns what the fake
  // reports back for it, such as the handler count.
  Answer download(const DownloadEvent& event);
  Answer window_close();
  Answer full_screen(bool contains);
  Answer title(const std::string& text);
  Answer web_resource_request(const WebResourceEvent& event);
  Answer web_message(const WebMessageEvent& event);
  Answer permission(const PermissionEvent& event);
  // Reports the web view's current state without changing it.
  Answer describe() const;

  // Hands out the Settings object that settings() returns, so every host sees the same switches.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  // Takes the token that the matching add_ call handed out; each remove_ below works the same way
  // for its own event.
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
  // Records the script under a new id from last_script_id_ and counts it in pending_scripts_ until
  // its completion handler has been called.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  // Takes an id that AddScriptToExecuteOnDocumentCreated handed out and looks it up in scripts_.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  // The older form, with no source kinds. Through this entry point the filter applies only to
  // requests from documents, not from workers.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
  // Available only from ICoreWebView2_22 on. This is the form a host must use for a filter to
  // cover worker requests.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;

 private:
  // One registered resource filter. A request counts as filtered when its URI matches the pattern
  // and its context and source kind match this entry.
  struct Filter {
    std::wstring uri;  // wildcards: '*' any run of characters, '?' one
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
  };

  // The Object base consults this to decide whether calls are still served.
  bool closed() const override { return closed_; }
  // Shared by both add entry points. The method name tells them apart in what the fake records.
  HRESULT add_filter(const char* method, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);
  HRESULT remove_filter(const char* method, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);
  // Tests the URI, context and source kind of a request against every entry in filters_. Only a
  // request that matches one of them reaches web_resource_requested_.
  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source) const;
  Settings& settings();

  // Const, so the web view keeps the same environment until it is destroyed, even after close().
  const ComPtr<Environment> environment_;
  Controller* controller_;  // owns this web view; null once closed
  bool closed_ = false;
  std::wstring source_;
  std::wstring title_;
  bool full_screen_ = false;
  // Each pair is an id and its script text, kept in the order of registration, so a removal by id
  // can find its entry.
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;  // id, script
  // Raised by one for each registration, so the first script gets id 1, the second id 2, and so
  // on.
  int last_script_id_ = 0;
  // Goes up when a script is added and down when its completion is delivered. Two calls made
  // without pumping messages in between therefore see 0 and then 1.
  int pending_scripts_ = 0;  // registrations not yet completed
  std::vector<Filter> filters_;
  ComPtr<Settings> settings_;
  ComPtr<Profile> profile_;

  // One list for each add_/remove_ pair above. close() empties all of them.
  Event<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Event<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_;
  Event<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
  Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  Event<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
  Event<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  Event<ICoreWebView2DownloadStartingEventHandler> download_starting_;
};

}  // namespace fake_webview2
