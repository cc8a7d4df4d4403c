/*
 * Implements the argument objects of the events the fake raises. Each getter and setter first
 * passes through call and returns its failure; setters store into the public fields that the
 * raising side reads afterwards. GetDeferral makes a Deferral bound to the args' shared Deferrals
 * counts, and wait_for pumps messages until those counts settle. DownloadArgs and its
 * DownloadOperation share one result path string, so a path set by a handler is also what the
 * operation reports.
 */
#include "event_args.hpp"

#include "config.hpp"
#include "message_loop.hpp"

namespace fake_webview2 {

namespace {

// Deferral answers to one interface version only; kDeferral names it "deferral".
constexpr Version kDeferralVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2Deferral)};
constexpr Kind kDeferral{"deferral", kDeferralVersions};

// Counts into the shared Deferrals: taken when made, completed on its first Complete, abandoned
// when destroyed without one. Because the counts are shared, they stay readable after every
// Deferral is gone.
class Deferral final : public Object<Stubs<ICoreWebView2Deferral>> {
 public:
  explicit Deferral(std::shared_ptr<Deferrals> deferrals) : Object(kDeferral), deferrals_(std::move(deferrals)) {
    // Counted as soon as it exists, so the event stays unsettled until this deferral is completed
    // or released.
    ++deferrals_->taken;
  }
  ~Deferral() override {
    // Releasing without Complete is counted and recorded, so wait_for can report it rather than
    // waiting out the full bound.
    if (!completed_) {
      ++deferrals_->abandoned;
      record("deferral.released-uncompleted");
    }
  }

  HRESULT STDMETHODCALLTYPE Complete() override {
    // The "again" field tells whether this is a second Complete; call sees it before that case is
    // refused.
    if (const HRESULT hr = call("Complete", {{"again", completed_ ? "1" : "0"}}); FAILED(hr)) return hr;
    // A second Complete fails and is not counted, so each deferral adds at most one to completed.
    if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    completed_ = true;
    ++deferrals_->completed;
    return S_OK;
  }

 private:
  const std::shared_ptr<Deferrals> deferrals_;
  bool completed_ = false;
};

constexpr Version kDownloadVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2DownloadOperation)};
constexpr Kind kDownload{"download", kDownloadVersions};

// Args versions up to the third, the one Stubs is built on; the other kinds follow the same
// pattern.
constexpr Version kNewWindowArgsVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2NewWindowRequestedEventArgs),
                                              FAKE_WEBVIEW2_VERSION(ICoreWebView2NewWindowRequestedEventArgs2),
                                              FAKE_WEBVIEW2_VERSION(ICoreWebView2NewWindowRequestedEventArgs3)};
constexpr Kind kNewWindowArgs{"new-window-args", kNewWindowArgsVersions};

constexpr Version kDownloadArgsVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2DownloadStartingEventArgs)};
constexpr Kind kDownloadArgs{"download-args", kDownloadArgsVersions};

constexpr Version kWebResourceArgsVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2WebResourceRequestedEventArgs),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2WebResourceRequestedEventArgs2)};
constexpr Kind kWebResourceArgs{"web-resource-args", kWebResourceArgsVersions};

constexpr Version kWebMessageArgsVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2WebMessageReceivedEventArgs),
                                               FAKE_WEBVIEW2_VERSION(ICoreWebView2WebMessageReceivedEventArgs2)};
constexpr Kind kWebMessageArgs{"web-message-args", kWebMessageArgsVersions};

constexpr Version kPermissionArgsVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2PermissionRequestedEventArgs),
                                               FAKE_WEBVIEW2_VERSION(ICoreWebView2PermissionRequestedEventArgs2),
                                               FAKE_WEBVIEW2_VERSION(ICoreWebView2PermissionRequestedEventArgs3)};
constexpr Kind kPermissionArgs{"permission-args", kPermissionArgsVersions};

}  // namespace

// A download that never moves: BytesReceived is always 0 and State always in progress; only the
// URI, MIME type, disposition, size and result path vary.
class DownloadOperation final : public Object<Stubs<ICoreWebView2DownloadOperation>> {
 public:
  DownloadOperation(std::wstring uri, std::wstring mime, std::wstring disposition, INT64 size,
                    std::shared_ptr<std::wstring> result_path)
      : Object(kDownload),
        uri_(std::move(uri)),
        mime_(std::move(mime)),
        disposition_(std::move(disposition)),
        size_(size),
        result_path_(std::move(result_path)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT hr = call("get_Uri"); FAILED(hr)) return hr;
    return hand_out(uri, uri_);
  }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* disposition) override {
    if (const HRESULT hr = call("get_ContentDisposition"); FAILED(hr)) return hr;
    return hand_out(disposition, disposition_);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mime) override {
    if (const HRESULT hr = call("get_MimeType"); FAILED(hr)) return hr;
    return hand_out(mime, mime_);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* size) override {
    if (const HRESULT hr = call("get_TotalBytesToReceive"); FAILED(hr)) return hr;
    return give(size, size_);
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* received) override {
    if (const HRESULT hr = call("get_BytesReceived"); FAILED(hr)) return hr;
    return give(received, INT64{0});
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    if (const HRESULT hr = call("get_ResultFilePath"); FAILED(hr)) return hr;
    // Dereferences the shared string, so a path set through DownloadArgs::put_ResultFilePath shows
    // here too.
    return hand_out(path, *result_path_);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    if (const HRESULT hr = call("get_State"); FAILED(hr)) return hr;
    return give(state, COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
  }

 private:
  const std::wstring uri_;
  const std::wstring mime_;
  const std::wstring disposition_;
  const INT64 size_;
  const std::shared_ptr<std::wstring> result_path_;
};

std::optional<std::string> wait_for(const std::shared_ptr<Deferrals>& deferrals) {
  // Settled once every deferral taken is completed or abandoned; with none taken it is settled at
  // once. Example: taken 2, completed 1, abandoned 1 gives 2 >= 2, settled.
  const auto settled = [&] { return deferrals->completed + deferrals->abandoned >= deferrals->taken; };
  // The bound is read from Config on each wait.
  const DWORD bound = with_config([](Config& config) { return config.deferral_wait_ms; });
  // A timeout wins: if one deferral was abandoned and another is still open when the bound passes,
  // the answer is "deferral-not-completed".
  if (!pump_until(settled, bound)) return "deferral-not-completed";
  // After settling, a single abandoned deferral makes the whole event report "deferral-abandoned",
  // however many others were completed.
  if (deferrals->abandoned > 0) return "deferral-abandoned";
  return std::nullopt;
}

HRESULT give_deferral(ICoreWebView2Deferral** out, const std::shared_ptr<Deferrals>& deferrals) {
  // With a null output no Deferral is made, so taken does not change.
  if (out == nullptr) return E_POINTER;
  *out = make<Deferral>(deferrals).Detach();
  return S_OK;
}

// ---- New window ----------------------------------------------------------------------

NewWindowArgs::NewWindowArgs(std::wstring uri, bool user_initiated, std::wstring name)
    : Object(kNewWindowArgs), uri_(std::move(uri)), user_initiated_(user_initiated), name_(std::move(name)) {}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) {
  if (const HRESULT hr = call("get_Uri"); FAILED(hr)) return hr;
  return hand_out(uri, uri_);
}
// A null window is stored too, clearing any earlier choice.
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  if (const HRESULT hr = call("put_NewWindow", {{"window", handle(window)}}); FAILED(hr)) return hr;
  // The ComPtr takes a reference, so the window stays alive until the raiser reads new_window.
  new_window = window;
  return S_OK;
}
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
  if (const HRESULT hr = call("get_NewWindow"); FAILED(hr)) return hr;
  return give(window, new_window);
}
HRESULT NewWindowArgs::put_Handled(BOOL value) {
  if (const HRESULT hr = call("put_Handled", {{"handled", flag(value)}}); FAILED(hr)) return hr;
  // Any nonzero BOOL counts as handled.
  handled = value != FALSE;
  return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* value) {
  if (const HRESULT hr = call("get_Handled"); FAILED(hr)) return hr;
  return give(value, handled);
}
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) {
  if (const HRESULT hr = call("get_IsUserInitiated"); FAILED(hr)) return hr;
  return give(value, user_initiated_);
}
HRESULT NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (const HRESULT hr = call("GetDeferral"); FAILED(hr)) return hr;
  // Every deferral from these args shares the one counter the raiser waits on.
  return give_deferral(deferral, deferrals);
}
HRESULT NewWindowArgs::get_Name(LPWSTR* name) {
  if (const HRESULT hr = call("get_Name"); FAILED(hr)) return hr;
  return hand_out(name, name_);
}

// ---- Download --------------------------------------------------------------------------

DownloadArgs::DownloadArgs(std::wstring uri, std::wstring path, std::wstring mime, std::wstring disposition,
                           INT64 size)
    : Object(kDownloadArgs),
      result_path(std::make_shared<std::wstring>(std::move(path))),
      operation_(make<DownloadOperation>(std::move(uri), std::move(mime), std::move(disposition), size,
                                         result_path)) {}

DownloadArgs::~DownloadArgs() = default;

HRESULT DownloadArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
  if (const HRESULT hr = call("get_DownloadOperation"); FAILED(hr)) return hr;
  return give(operation, operation_);
}
HRESULT DownloadArgs::get_Cancel(BOOL* value) {
  if (const HRESULT hr = call("get_Cancel"); FAILED(hr)) return hr;
  return give(value, cancel);
}
HRESULT DownloadArgs::put_Cancel(BOOL value) {
  if (const HRESULT hr = call("put_Cancel", {{"cancel", flag(value)}}); FAILED(hr)) return hr;
  // Any nonzero BOOL counts as a cancel.
  cancel = value != FALSE;
  return S_OK;
}
HRESULT DownloadArgs::get_ResultFilePath(LPWSTR* path) {
  if (const HRESULT hr = call("get_ResultFilePath"); FAILED(hr)) return hr;
  // Starts as the path given at construction and follows each put_ResultFilePath.
  return hand_out(path, *result_path);
}
HRESULT DownloadArgs::put_ResultFilePath(LPCWSTR path) {
  if (const HRESULT hr = call("put_ResultFilePath", {{"path", utf8(path)}}); FAILED(hr)) return hr;
  // The null check comes after call, so call sees the null path first.
  if (path == nullptr) return E_POINTER;
  *result_path = path;
  return S_OK;
}
HRESULT DownloadArgs::get_Handled(BOOL* value) {
  if (const HRESULT hr = call("get_Handled"); FAILED(hr)) return hr;
  return give(value, handled);
}
HRESULT DownloadArgs::put_Handled(BOOL value) {
  if (const HRESULT hr = call("put_Handled", {{"handled", flag(value)}}); FAILED(hr)) return hr;
  handled = value != FALSE;
  return S_OK;
}
HRESULT DownloadArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (const HRESULT hr = call("GetDeferral"); FAILED(hr)) return hr;
  return give_deferral(deferral, deferrals);
}

// ---- Web resource requested ----------------------------------------------------------------

WebResourceArgs::WebResourceArgs(ComPtr<ICoreWebView2WebResourceRequest> request,
                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source)
    : Object(kWebResourceArgs), request_(std::move(request)), context_(context), source_(source) {}

HRESULT WebResourceArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  if (const HRESULT hr = call("get_Request"); FAILED(hr)) return hr;
  return give(request, request_);
}
HRESULT WebResourceArgs::get_Response(ICoreWebView2WebResourceResponse** value) {
  if (const HRESULT hr = call("get_Response"); FAILED(hr)) return hr;
  // Null until a handler puts a response.
  return give(value, response);
}
HRESULT WebResourceArgs::put_Response(ICoreWebView2WebResourceResponse* value) {
  if (const HRESULT hr = call("put_Response", {{"response", handle(value)}}); FAILED(hr)) return hr;
  // Replaces any earlier response; a null value clears it.
  response = value;
  return S_OK;
}
HRESULT WebResourceArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (const HRESULT hr = call("GetDeferral"); FAILED(hr)) return hr;
  return give_deferral(deferral, deferrals);
}
HRESULT WebResourceArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  if (const HRESULT hr = call("get_ResourceContext"); FAILED(hr)) return hr;
  return give(context, context_);
}
HRESULT WebResourceArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* source) {
  if (const HRESULT hr = call("get_RequestedSourceKind"); FAILED(hr)) return hr;
  return give(source, source_);
}

// ---- Web message ----------------------------------------------------------------------------

WebMessageArgs::WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
    : Object(kWebMessageArgs), source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}

HRESULT WebMessageArgs::get_Source(LPWSTR* source) {
  if (const HRESULT hr = call("get_Source"); FAILED(hr)) return hr;
  return hand_out(source, source_);
}
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* json) {
  if (const HRESULT hr = call("get_WebMessageAsJson"); FAILED(hr)) return hr;
  return hand_out(json, json_);
}
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (const HRESULT hr = call("TryGetWebMessageAsString"); FAILED(hr)) return hr;
  // A null output fails before anything is written.
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // As the runtime: a message that is not a string is an invalid argument.
  if (!text_) return E_INVALIDARG;
  return hand_out(text, *text_);
}

// ---- Permission -------------------------------------------------------------------------------

PermissionArgs::PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated)
    : Object(kPermissionArgs), uri_(std::move(uri)), kind_(kind), user_initiated_(user_initiated) {}

HRESULT PermissionArgs::get_Uri(LPWSTR* uri) {
  if (const HRESULT hr = call("get_Uri"); FAILED(hr)) return hr;
  return hand_out(uri, uri_);
}
HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  if (const HRESULT hr = call("get_PermissionKind"); FAILED(hr)) return hr;
  return give(kind, kind_);
}
HRESULT PermissionArgs::get_IsUserInitiated(BOOL* value) {
  if (const HRESULT hr = call("get_IsUserInitiated"); FAILED(hr)) return hr;
  return give(value, user_initiated_);
}
HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* value) {
  if (const HRESULT hr = call("get_State"); FAILED(hr)) return hr;
  return give(value, state);
}
HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE value) {
  // The state is recorded as its integer value.
  if (const HRESULT hr = call("put_State", {{"state", std::to_string(value)}}); FAILED(hr)) return hr;
  state = value;
  return S_OK;
}
HRESULT PermissionArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (const HRESULT hr = call("GetDeferral"); FAILED(hr)) return hr;
  return give_deferral(deferral, deferrals);
}
HRESULT PermissionArgs::get_Handled(BOOL* value) {
  if (const HRESULT hr = call("get_Handled"); FAILED(hr)) return hr;
  return give(value, handled);
}
HRESULT PermissionArgs::put_Handled(BOOL value) {
  if (const HRESULT hr = call("put_Handled", {{"handled", flag(value)}}); FAILED(hr)) return hr;
  handled = value != FALSE;
  return S_OK;
}
HRESULT PermissionArgs::get_SavesInProfile(BOOL* value) {
  if (const HRESULT hr = call("get_SavesInProfile"); FAILED(hr)) return hr;
  return give(value, saves_in_profile);
}
HRESULT PermissionArgs::put_SavesInProfile(BOOL value) {
  if (const HRESULT hr = call("put_SavesInProfile", {{"saves", flag(value)}}); FAILED(hr)) return hr;
  // Starts true, so a handler must put FALSE to keep a decision out of the profile.
  saves_in_profile = value != FALSE;
  return S_OK;
}

}  // namespace fake_webview2
