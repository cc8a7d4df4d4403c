/*
 * Implements the fake ICoreWebView2. It holds the view's source, title, full-screen flag, the
 * host's event handlers, the document-created scripts and the web resource filters. Each interface
 * method first passes its name and arguments to call and returns any failure from it before
 * checking its own arguments. Every constructed view joins a process-wide list, which lets a test
 * reach the newest open view. close takes the view out of that list and drops the host's handlers.
 * Script registration completes later, in a task queued with post, which keeps the view alive
 * until it runs.
 */
#include "webview.hpp"

#include <algorithm>
#include <mutex>

#include "config.hpp"
#include "controller.hpp"
#include "environment.hpp"
#include "message_loop.hpp"
#include "names.hpp"
#include "profile.hpp"
#include "settings.hpp"

namespace fake_webview2 {

namespace {

constexpr Version kWebViewVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2),    FAKE_WEBVIEW2_VERSION(ICoreWebView2_2),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_3),  FAKE_WEBVIEW2_VERSION(ICoreWebView2_4),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_5),  FAKE_WEBVIEW2_VERSION(ICoreWebView2_6),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_7),  FAKE_WEBVIEW2_VERSION(ICoreWebView2_8),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_9),  FAKE_WEBVIEW2_VERSION(ICoreWebView2_10),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_11), FAKE_WEBVIEW2_VERSION(ICoreWebView2_12),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_13), FAKE_WEBVIEW2_VERSION(ICoreWebView2_14),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_15), FAKE_WEBVIEW2_VERSION(ICoreWebView2_16),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_17), FAKE_WEBVIEW2_VERSION(ICoreWebView2_18),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_19), FAKE_WEBVIEW2_VERSION(ICoreWebView2_20),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_21), FAKE_WEBVIEW2_VERSION(ICoreWebView2_22),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_23), FAKE_WEBVIEW2_VERSION(ICoreWebView2_24),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_25), FAKE_WEBVIEW2_VERSION(ICoreWebView2_26),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_27), FAKE_WEBVIEW2_VERSION(ICoreWebView2_28),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2_29)};
constexpr Kind kWebView{"webview", kWebViewVersions};

// The open web views, oldest first; they take themselves out as they close.
struct Open {
  // Guards webviews, which views on any thread change as they are made and closed.
  std::mutex mutex;
  std::vector<WebView*> webviews;
};
Open& open_webviews() {
  // The list is never deleted, so it is still usable when a view is destroyed while other static
  // objects are being torn down at exit.
  static Open* open = new Open;
  return *open;
}

// '*' matches any run of characters, including none, and '?' matches exactly one. Matching is
// case-sensitive. On a mismatch the last '*' is made to take one more character. Trace "a*c"
// against "abxc": 'a' matches, '*' is recorded, then 'b' and 'x' are each absorbed by retrying
// after the star, and 'c' matches, so the result is true.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (star != std::wstring_view::npos) {
      // Retries the pattern after the star, one character further into the text than the previous
      // attempt.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Stars left at the end match nothing, so "ab*" matches "ab".
  return p == pattern.size();
}

}  // namespace

// The list keeps a raw pointer and holds no reference, so a view must remove itself before it is
// destroyed.
WebView::WebView(ComPtr<Environment> environment, Controller* controller)
    : Object(kWebView), environment_(std::move(environment)), controller_(controller) {
  std::lock_guard lock(open_webviews().mutex);
  open_webviews().webviews.push_back(this);
}

// A view released without an explicit close still leaves the open list and drops its handlers.
WebView::~WebView() { close(); }

// Returns the most recently constructed view that is still open, or null. The ComPtr is formed
// while the lock is held.
ComPtr<WebView> WebView::newest() {
  std::lock_guard lock(open_webviews().mutex);
  if (open_webviews().webviews.empty()) return nullptr;
  return open_webviews().webviews.back();
}

void WebView::close() {
  {
    std::lock_guard lock(open_webviews().mutex);
    // The removal runs on every call, before the closed_ check, so calling close again is
    // harmless.
    std::erase(open_webviews().webviews, this);
  }
  if (closed_) return;
  closed_ = true;
  // The controller is not owned here; forgetting it is all that closing does to it.
  controller_ = nullptr;
  // As the runtime: a closed web view lets go of the host's handlers, which
  // often hold the host's own objects.
  permission_requested_.clear();
  web_message_received_.clear();
  new_window_requested_.clear();
  document_title_changed_.clear();
  full_screen_changed_.clear();
  web_resource_requested_.clear();
  window_close_requested_.clear();
  frame_created_.clear();
  download_starting_.clear();
}

// Made on first use and reused afterwards, so every get_Settings hands out the same settings
// object.
Settings& WebView::settings() {
  if (!settings_) settings_ = make<Settings>();
  return *settings_.Get();
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
  if (const HRESULT hr = call("get_Settings"); FAILED(hr)) return hr;
  if (out == nullptr) return E_POINTER;
  *out = &settings();
  (*out)->AddRef();
  // The caller gets its own reference through the AddRef above and must release it.
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (const HRESULT hr = call("get_Source"); FAILED(hr)) return hr;
  return hand_out(uri, source_);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (const HRESULT hr = call("Navigate", {{"uri", utf8(uri)}}); FAILED(hr)) return hr;
  if (uri == nullptr) return E_POINTER;
  // The runtime takes absolute addresses only.
  if (std::wstring_view(uri).find(L':') == std::wstring_view::npos) return E_INVALIDARG;
  // Only the source changes, and it changes at once. No navigation events are raised here.
  source_ = uri;
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  if (const HRESULT hr = call("NavigateToString", {{"html", utf8(html)}}); FAILED(hr)) return hr;
  if (html == nullptr) return E_POINTER;
  // The HTML itself is not kept; get_Source reports about:blank afterwards.
  source_ = L"about:blank";
  return S_OK;
}

HRESULT WebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                         EventRegistrationToken* token) {
  return add_handler("add_PermissionRequested", permission_requested_, handler, token);
}
HRESULT WebView::remove_PermissionRequested(EventRegistrationToken token) {
  return remove_handler("remove_PermissionRequested", permission_requested_, token);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // `pending`: earlier registrations whose completion the host has not seen.
  if (const HRESULT hr = call("AddScriptToExecuteOnDocumentCreated",
                              {{"pending", std::to_string(pending_scripts_)}, {"script", utf8(script)}});
      FAILED(hr)) {
    return hr;
  }
  if (script == nullptr) return E_POINTER;
  // Ids run "1", "2", … per view. An id is used up even when the posted completion later fails.
  const std::wstring id = std::to_wstring(++last_script_id_);
  // Stays raised until the posted task below runs, so a registration made before that reports the
  // earlier one as pending.
  ++pending_scripts_;
  // The task holds its own reference to the view and to the handler, and copies the script text,
  // so all three outlive this call.
  post([self = ComPtr<WebView>(this), id, text = std::wstring(script),
        completed = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler)] {
    const HRESULT hr = injected_failure("webview.AddScriptToExecuteOnDocumentCreated.completed");
    // The script is kept only when the completion succeeds; a failed one leaves scripts_
    // unchanged.
    if (SUCCEEDED(hr)) self->scripts_.emplace_back(id, text);
    --self->pending_scripts_;
    record("webview.AddScriptToExecuteOnDocumentCreated.completed", {{"id", utf8(id)}, {"result", hresult(hr)}});
    // The id reaches the handler only on success, and null otherwise.
    if (completed) completed->Invoke(hr, SUCCEEDED(hr) ? id.c_str() : nullptr);
  });
  return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (const HRESULT hr = call("RemoveScriptToExecuteOnDocumentCreated", {{"id", utf8(id)}}); FAILED(hr)) return hr;
  if (id == nullptr) return E_POINTER;
  // Removes every entry with that id. An unknown id still returns S_OK.
  std::erase_if(scripts_, [&](const auto& entry) { return entry.first == id; });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (const HRESULT hr = call("PostWebMessageAsJson", {{"json", utf8(json)}}); FAILED(hr)) return hr;
  // Messages are only logged and checked for null; nothing is delivered to a page.
  return json == nullptr ? E_POINTER : S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (const HRESULT hr = call("PostWebMessageAsString", {{"text", utf8(text)}}); FAILED(hr)) return hr;
  return text == nullptr ? E_POINTER : S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
  return add_handler("add_WebMessageReceived", web_message_received_, handler, token);
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
  return remove_handler("remove_WebMessageReceived", web_message_received_, token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
  return add_handler("add_NewWindowRequested", new_window_requested_, handler, token);
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
  return remove_handler("remove_NewWindowRequested", new_window_requested_, token);
}

HRESULT WebView::add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return add_handler("add_DocumentTitleChanged", document_title_changed_, handler, token);
}
HRESULT WebView::remove_DocumentTitleChanged(EventRegistrationToken token) {
  return remove_handler("remove_DocumentTitleChanged", document_title_changed_, token);
}
HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  if (const HRESULT hr = call("get_DocumentTitle"); FAILED(hr)) return hr;
  return hand_out(title, title_);
}

HRESULT WebView::add_ContainsFullScreenElementChanged(
    ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) {
  return add_handler("add_ContainsFullScreenElementChanged", full_screen_changed_, handler, token);
}
HRESULT WebView::remove_ContainsFullScreenElementChanged(EventRegistrationToken token) {
  return remove_handler("remove_ContainsFullScreenElementChanged", full_screen_changed_, token);
}
HRESULT WebView::get_ContainsFullScreenElement(BOOL* contains) {
  if (const HRESULT hr = call("get_ContainsFullScreenElement"); FAILED(hr)) return hr;
  return give(contains, full_screen_);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return add_handler("add_WebResourceRequested", web_resource_requested_, handler, token);
}
HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
  return remove_handler("remove_WebResourceRequested", web_resource_requested_, token);
}

// As the runtime: the filter without request source kinds takes requests
// from documents only.
HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  return add_filter("AddWebResourceRequestedFilter", uri, context,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}
HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  return remove_filter("RemoveWebResourceRequestedFilter", uri, context,
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}
HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  return add_filter("AddWebResourceRequestedFilterWithRequestSourceKinds", uri, context, kinds);
}
HRESULT WebView::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  return remove_filter("RemoveWebResourceRequestedFilterWithRequestSourceKinds", uri, context, kinds);
}

// Identical filters may be added more than once, and each copy is kept.
HRESULT WebView::add_filter(const char* method, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (const HRESULT hr = call(method, {{"uri", utf8(uri)},
                                       {"context", context_name(context)},
                                       {"source", source_kinds_name(kinds)}});
      FAILED(hr)) {
    return hr;
  }
  if (uri == nullptr) return E_POINTER;
  // The context must be one that context_name and context_named recognise. Otherwise it gives
  // E_INVALIDARG and nothing is stored.
  if (!context_named(context_name(context))) return E_INVALIDARG;
  filters_.push_back({uri, context, kinds});
  return S_OK;
}

HRESULT WebView::remove_filter(const char* method, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (const HRESULT hr = call(method, {{"uri", utf8(uri)},
                                       {"context", context_name(context)},
                                       {"source", source_kinds_name(kinds)}});
      FAILED(hr)) {
    return hr;
  }
  if (uri == nullptr) return E_POINTER;
  // The uri is compared as plain text, not as a wildcard, and all three of uri, context and kinds
  // must match exactly. Only the first match is removed, so a filter added twice needs two
  // removals.
  const auto found = std::find_if(filters_.begin(), filters_.end(), [&](const Filter& filter) {
    return filter.uri == uri && filter.context == context && filter.kinds == kinds;
  });
  // No matching filter means E_INVALIDARG, and filters_ is left unchanged.
  if (found == filters_.end()) return E_INVALIDARG;
  filters_.erase(found);
  return S_OK;
}

bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](const Filter& filter) {
    return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
           (filter.kinds & source) != 0 && wildcard_match(filter.uri, uri);
  });
}

HRESULT WebView::add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return add_handler("add_WindowCloseRequested", window_close_requested_, handler, token);
}
HRESULT WebView::remove_WindowCloseRequested(EventRegistrationToken token) {
  return remove_handler("remove_WindowCloseRequested", window_close_requested_, token);
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment) {
  if (const HRESULT hr = call("get_Environment"); FAILED(hr)) return hr;
  return give(environment, environment_);
}

HRESULT WebView::add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler, EventRegistrationToken* token) {
  return add_handler("add_FrameCreated", frame_created_, handler, token);
}
HRESULT WebView::remove_FrameCreated(EventRegistrationToken token) {
  return remove_handler("remove_FrameCreated", frame_created_, token);
}

HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                      EventRegistrationToken* token) {
  return add_handler("add_DownloadStarting", download_starting_, handler, token);
}
HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token) {
  return remove_handler("remove_DownloadStarting", download_starting_, token);
}

HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) {
  if (const HRESULT hr = call("get_Profile"); FAILED(hr)) return hr;
  // Made on first use from the environment's user data folder and reused afterwards, so every call
  // returns the same profile.
  if (!profile_) profile_ = make<Profile>(environment_->user_data_folder());
  return give(profile, profile_);
}

}  // namespace fake_webview2
