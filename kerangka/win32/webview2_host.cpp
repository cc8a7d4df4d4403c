/*
 * Builds and runs one window's WebView2 view. create runs a fixed sequence: controller, colour
 * scheme, settings, document scripts, event handlers, size, then show and navigate. Any failed
 * step returns its error, and dropping the half-made host runs close through the destructor. Each
 * asynchronous runtime call shares a Completion with its handler, and await waits on it before the
 * next step reads the result. listen stores one undo per event registration in disconnects_, and
 * close runs them before releasing the web view and closing the controller. Requests matched by
 * the filters are sorted by request_target: they are answered locally, handed to the shell as page
 * messages with a deferral, refused, or left to the runtime.
 */
#include "webview2_host.hpp"

#include <utility>

#include "com_callback.hpp"
#include "completion.hpp"
#include "download_target.hpp"
#include "holders.hpp"
#include "kerangka/local_origin.hpp"
#include "page_channel.hpp"
#include "shell_hosts.hpp"
#include "top_window.hpp"
#include "user_preferences.hpp"
#include "web_responses.hpp"
#include "wide_text.hpp"

namespace kerangka::win32 {

namespace {

using platform::windows::narrow;
using platform::windows::widen;

// The text is copied while `owned` still holds the runtime's string, so the copy is made before
// the holder goes away. A null pointer gives an empty string rather than a crash in the wstring
// constructor.
std::wstring owned_text(LPWSTR text) {
  const CoTaskText owned(text);
  return text != nullptr ? std::wstring(text) : std::wstring();
}

// Registers `function` for an event of `source` and keeps how to undo it.
template <class Source, class Handler, class Function>
HRESULT listen(std::vector<std::function<void()>>& disconnects, const ComPtr<Source>& source,
               HRESULT (Source::*add)(Handler*, EventRegistrationToken*),
               HRESULT (Source::*remove)(EventRegistrationToken), const IID& iid, Function&& function) {
  // A single helper serves every event. It is parameterized by the source interface's add/remove
  // pair and the handler IID, so each registration in connect is one call.
  const ComPtr<Handler> handler = make_handler<Handler>(iid, std::forward<Function>(function));
  EventRegistrationToken token{};
  const HRESULT result = (source.get()->*add)(handler.get(), &token);
  // An undo is recorded only when the add succeeded, so a failed registration leaves nothing for
  // close to remove. The lambda captures the source and token so the removal can run later, from
  // close.
  if (SUCCEEDED(result)) disconnects.push_back([source, remove, token] { (source.get()->*remove)(token); });
  return result;
}

}  // namespace

// The window is held weakly: the host never keeps its window alive, and every handler that needs
// it locks it first and does nothing once it is gone.
WebView2Host::WebView2Host(const ViewSite& site, ComPtr<ICoreWebView2Environment> environment)
    : engine_(site.engine), window_(site.window.weak_from_this()), environment_(std::move(environment)) {}

WebView2Host::~WebView2Host() { close(); }

Result<std::unique_ptr<ViewHost>> WebView2Host::create(const ViewSite& site,
                                                       ComPtr<ICoreWebView2Environment> environment) {
  // The steps must stay in this order. Settings and document scripts are in place before the
  // handlers and the first navigation, so the start page already gets every script. An early
  // return destroys `host`, whose destructor calls close and undoes the registrations made so far.
  std::unique_ptr<WebView2Host> host(new WebView2Host(site, std::move(environment)));
  if (auto made = host->make_controller(site.container); !made) return made.error();
  host->set_colour_scheme();
  if (auto set = host->apply_settings(); !set) return set.error();
  if (auto added = host->add_document_scripts(site.wanted.scripts); !added) return added.error();
  if (auto connected = host->connect(); !connected) return connected.error();
  // Bounds start zeroed, so if GetClientRect fails the view is given an empty rectangle rather
  // than garbage.
  RECT bounds{};
  ::GetClientRect(site.container, &bounds);
  host->resize(bounds);
  if (auto loaded = host->show_and_load(site.wanted.start_url); !loaded) return loaded.error();
  return std::unique_ptr<ViewHost>(std::move(host));
}

Result<void> WebView2Host::make_controller(HWND container) {
  // The completion is shared because the handler may outlive this call's stack frame. The handler
  // fills result, value and done, and await reads them.
  auto completion = std::make_shared<Completion<ComPtr<ICoreWebView2Controller>>>();
  const auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [completion](HRESULT result, ICoreWebView2Controller* controller) {
        completion->result = result;
        completion->value = ComPtr<ICoreWebView2Controller>::retain(controller);
        completion->done = true;
        return S_OK;
      });
  const HRESULT started = environment_->CreateCoreWebView2Controller(container, handler.get());
  // done is already a Result<void>, so a failed start or failed completion is returned as is.
  if (auto done = await(engine_, started, completion, "CreateCoreWebView2Controller"); !done) return done;
  controller_ = completion->value;
  // A runtime that reports success but hands back no controller is still treated as a failure,
  // reported as E_POINTER.
  if (!controller_) return web_view_failure("CreateCoreWebView2Controller", E_POINTER);
  const HRESULT got = controller_->get_CoreWebView2(webview_.put());
  // A success code with a null web view is reported as E_POINTER, so the error always carries a
  // failing HRESULT.
  if (FAILED(got) || !webview_) return web_view_failure("get_CoreWebView2", FAILED(got) ? got : E_POINTER);
  return ok();
}

// The page's preferred colour scheme follows the user's theme for apps.
void WebView2Host::set_colour_scheme() {
  // Only runtimes exposing ICoreWebView2_13 have a profile. On older ones, and when the profile
  // cannot be read, the page keeps the runtime's default scheme, and create goes on either way.
  const auto webview13 = webview_.query<ICoreWebView2_13>(IID_ICoreWebView2_13);
  if (!webview13) return;
  ComPtr<ICoreWebView2Profile> profile;
  if (FAILED(webview13->get_Profile(profile.put())) || !profile) return;
  profile->put_PreferredColorScheme(prefers_dark_theme() ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                         : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
}

// In this order; the later settings where the runtime has their interfaces.
Result<void> WebView2Host::apply_settings() {
  // Only failing to get the settings object fails creation. The result of each put is ignored, and
  // a newer settings interface the runtime lacks is skipped because its query returns null.
  ComPtr<ICoreWebView2Settings> settings;
  const HRESULT got = webview_->get_Settings(settings.put());
  if (FAILED(got) || !settings) return web_view_failure("get_Settings", FAILED(got) ? got : E_POINTER);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsScriptEnabled(TRUE);
  if (const auto s = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    s->put_IsGeneralAutofillEnabled(TRUE);
  }
  if (const auto s = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    s->put_IsPinchZoomEnabled(FALSE);
  }
  if (const auto s = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    s->put_IsSwipeNavigationEnabled(FALSE);
  }
  if (const auto s = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9)) {
    s->put_IsNonClientRegionSupportEnabled(TRUE);
  }
  return ok();
}

// One at a time, each registration finished before the next, so they run
// in this order in every document: the channel first, then the shell's.
Result<void> WebView2Host::add_document_scripts(const std::vector<std::string>& scripts) {
  // Pointers avoid copying the script texts. They stay valid because `scripts` and the channel
  // script outlive this loop.
  std::vector<const std::string*> all{&channel_script()};
  for (const auto& script : scripts) all.push_back(&script);
  for (const std::string* script : all) {
    // A fresh completion for each script. Waiting on each before registering the next keeps
    // registration order equal to run order.
    auto completion = std::make_shared<Completion<bool>>();
    const auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [completion](HRESULT result, LPCWSTR) {
          completion->result = result;
          completion->done = true;
          return S_OK;
        });
    // The wide copy is kept in a named variable so its buffer lives through the call.
    const std::wstring text = widen(*script);
    const HRESULT started = webview_->AddScriptToExecuteOnDocumentCreated(text.c_str(), handler.get());
    if (auto done = await(engine_, started, completion, "AddScriptToExecuteOnDocumentCreated"); !done) return done;
  }
  return ok();
}

// Every handler of the web view, in one place.
Result<void> WebView2Host::connect() {
  // The engine's hosts, for the web view's own requests and its frames'
  // (where the runtime can tell them apart, from every source).
  const auto webview22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  // Each filter is registered for every resource context. Where ICoreWebView2_22 exists, it also
  // covers every request source kind; otherwise the plain filter is used. The first failing filter
  // aborts connect.
  for (const wchar_t* filter : kRequestFilters) {
    const HRESULT added =
        webview22 ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                        filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                  : webview_->AddWebResourceRequestedFilter(filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return web_view_failure("AddWebResourceRequestedFilter", added);
  }
  // The handler captures `this`. That is sound only because close removes the registration before
  // the host is destroyed.
  HRESULT result = listen(disconnects_, webview_, &ICoreWebView2::add_WebResourceRequested,
                          &ICoreWebView2::remove_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                            return on_web_resource_requested(args);
                          });
  if (FAILED(result)) return web_view_failure("add_WebResourceRequested", result);

  // No window ever opens from a page.
  result = listen(disconnects_, webview_, &ICoreWebView2::add_NewWindowRequested,
                  &ICoreWebView2::remove_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
                  [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    // The handler's result is put_Handled's own HRESULT.
                    return args->put_Handled(TRUE);
                  });
  if (FAILED(result)) return web_view_failure("add_NewWindowRequested", result);

  // Also captures `this`; the work itself is deferred to the loop by on_close_requested.
  result = listen(disconnects_, webview_, &ICoreWebView2::add_WindowCloseRequested,
                  &ICoreWebView2::remove_WindowCloseRequested, IID_ICoreWebView2WindowCloseRequestedEventHandler,
                  [this](ICoreWebView2*, IUnknown*) { return on_close_requested(); });
  if (FAILED(result)) return web_view_failure("add_WindowCloseRequested", result);

  result = listen(disconnects_, webview_, &ICoreWebView2::add_ContainsFullScreenElementChanged,
                  &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                  IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                  [this](ICoreWebView2*, IUnknown*) { return on_full_screen_changed(); });
  if (FAILED(result)) return web_view_failure("add_ContainsFullScreenElementChanged", result);

  // Only runtimes with ICoreWebView2_4 have the download event. Without it, downloads take the
  // runtime's default path and interface.
  if (const auto webview4 = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    result = listen(disconnects_, webview4, &ICoreWebView2_4::add_DownloadStarting,
                    &ICoreWebView2_4::remove_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                      return on_download_starting(args);
                    });
    if (FAILED(result)) return web_view_failure("add_DownloadStarting", result);
  }

  // Files dragged in from other programs never reach the page.
  if (const auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    // The result is ignored: on a runtime without ICoreWebView2Controller4, or if the put fails,
    // external drops keep the runtime's default.
    controller4->put_AllowExternalDrop(FALSE);
  }
  return ok();
}

Result<void> WebView2Host::show_and_load(const std::string& start_url) {
  // Visibility and focus results are ignored; only a failing Navigate fails creation.
  controller_->put_IsVisible(TRUE);
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  const HRESULT navigated = webview_->Navigate(widen(start_url).c_str());
  if (FAILED(navigated)) return web_view_failure("Navigate", navigated);
  return ok();
}

void WebView2Host::resize(const RECT& bounds) {
  // The null check makes resize a no-op after close has released the controller.
  if (controller_) controller_->put_Bounds(bounds);
}

void WebView2Host::focus() {
  // Like resize, this does nothing once close has run.
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Host::close() {
  // Moving the list out first makes a second close, such as the destructor's after an explicit
  // one, find nothing to undo. clear() leaves the moved-from vector definitely empty.
  auto disconnects = std::move(disconnects_);
  disconnects_.clear();
  // Registrations are undone in reverse order of their adding, before the web view and controller
  // are let go.
  for (auto it = disconnects.rbegin(); it != disconnects.rend(); ++it) (*it)();
  // The web view is released before the controller is closed, matching the comment on
  // disconnects_.
  webview_.reset();
  // Moving the controller out leaves controller_ null, so resize, focus and a repeated close see
  // no controller.
  if (auto controller = std::move(controller_)) controller->Close();
}

// Always returns S_OK. When the request or its URI cannot be read, no response is set and the
// runtime carries on with the request itself.
HRESULT WebView2Host::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const std::string url = narrow(owned_text(uri));

  switch (request_target(url)) {
    // Setting no response lets the runtime load the address as usual.
    case RequestTarget::Elsewhere:
      return S_OK;
    case RequestTarget::LocalOrigin: {
      const LocalResponse local = engine_.host().on_local_request(url);
      auto response = make_response(environment_.get(), local.status, local.headers, local.body);
      // If the engine's answer cannot be turned into a response, the refusal is sent instead. If
      // even that cannot be made, no response is set.
      if (!response) response = make_refusal(environment_.get());
      if (response) args->put_Response(response.get());
      return S_OK;
    }
    case RequestTarget::PageChannel:
      deliver_page_message(args, request.get());
      return S_OK;
    case RequestTarget::Refused:
      if (auto response = make_refusal(environment_.get())) args->put_Response(response.get());
      return S_OK;
  }
  return S_OK;
}

// A page message: the text the page POSTed, from the origin the runtime put
// in the request (never anything the page wrote), answered when the shell's
// reply comes.
void WebView2Host::deliver_page_message(ICoreWebView2WebResourceRequestedEventArgs* args,
                                        ICoreWebView2WebResourceRequest* request) {
  // Refusing before the deferral is taken answers the request at once, inside this event.
  const auto refuse = [&] {
    if (auto response = make_refusal(environment_.get())) args->put_Response(response.get());
  };
  const auto window = window_.lock();
  const auto webview_label = window ? window->webview_label() : std::nullopt;
  LPWSTR method = nullptr;
  // A page message needs a live window that has a web view label, and the POST method; anything
  // else is refused. owned_text also takes care of a method string the runtime returned.
  if (!webview_label || FAILED(request->get_Method(&method)) || owned_text(method) != L"POST") return refuse();

  // "null" is used when the header set or the Origin header cannot be read, or when the header is
  // empty.
  std::string origin = "null";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  LPWSTR value = nullptr;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetHeader(L"Origin", &value))) {
    const std::wstring sent = owned_text(value);
    if (!sent.empty()) origin = narrow(sent);
  }

  ComPtr<IStream> content;
  (void)request->get_Content(content.put());
  // A body longer than kMaxPageMessage is cut at the limit and flagged, and the flag travels to
  // the shell in message.truncated.
  auto body = read_bounded(content.get(), backend::kMaxPageMessage);
  ComPtr<ICoreWebView2Deferral> deferral;
  // The deferral keeps the request open past this event, so the shell can answer later. Without
  // it, the message cannot be delivered at all.
  if (!body || FAILED(args->GetDeferral(deferral.put())) || !deferral) return refuse();

  backend::PageMessage message;
  message.origin = origin;
  message.window_label = window->label();
  message.webview_label = *webview_label;
  message.body = std::move(body->bytes);
  message.truncated = body->truncated;

  // The reply owns everything it needs after this function returns: the environment, a retained
  // reference to the args, the deferral and the origin. Echoing the request's origin in
  // Access-Control-Allow-Origin lets the page's fetch read the JSON. For example, a page whose
  // Origin was "null" gets "null" back.
  backend::PageReply reply = [environment = environment_, held = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args),
                              deferral, origin](std::optional<std::string> text) {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (text) {
      response = make_response(environment.get(), 200,
                               {{"Access-Control-Allow-Origin", origin},
                                {"Content-Type", "application/json"},
                                {"Cache-Control", "no-store"}},
                               std::vector<std::uint8_t>(text->begin(), text->end()));
    }
    // A dropped message gets the refusal, which the page's fetch cannot
    // read: its call fails.
    if (!response) response = make_refusal(environment.get());
    if (response) held->put_Response(response.get());
    // Complete is called whether or not a response could be set, so the request never stays
    // pending once the reply runs.
    deferral->Complete();
  };
  // Ownership of the message and of the only way to answer it passes to the engine's host.
  engine_.host().on_page_message(std::move(message), std::move(reply));
}

// Saved at once under the runtime's own file name in the user's download
// folder, never over an existing file, and without the runtime's download
// interface.
HRESULT WebView2Host::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  // Marking the event handled hides the runtime's own download interface.
  args->put_Handled(TRUE);
  LPWSTR suggested = nullptr;
  // For example, a suggested path "C:\dl\report.pdf" has its last separator before "report.pdf",
  // which becomes the name. A path with no separator is taken whole as the name.
  const std::wstring default_path = SUCCEEDED(args->get_ResultFilePath(&suggested)) ? owned_text(suggested) : L"";
  const auto slash = default_path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? default_path : default_path.substr(slash + 1);
  std::wstring folder = known_folder(FOLDERID_Downloads).value_or(L"");
  // When the Downloads folder is unknown, the folder of the runtime's suggestion is used. If there
  // is no such folder either, the folder stays empty.
  if (folder.empty() && slash != std::wstring::npos) folder = default_path.substr(0, slash);
  const auto path = free_download_path(folder, windows_file_name(narrow(name)));
  // When free_download_path yields nothing, the download is cancelled rather than written
  // somewhere else.
  if (!path) return args->put_Cancel(TRUE);
  return args->put_ResultFilePath(path->c_str());
}

// An element's HTML full screen takes the whole window with it, both ways.
HRESULT WebView2Host::on_full_screen_changed() {
  BOOL contains = FALSE;
  // After close, webview_ is null, and a failed read also leaves the window as it is.
  if (!webview_ || FAILED(webview_->get_ContainsFullScreenElement(&contains))) return S_OK;
  // set_fullscreen's result is ignored; the event still returns S_OK.
  if (const auto window = window_.lock()) (void)window->set_fullscreen(contains != FALSE);
  return S_OK;
}

// A page's window.close() ends the web view and its container only; the
// window stays, empty. Done from the loop, outside the runtime's event.
HRESULT WebView2Host::on_close_requested() {
  (void)engine_.post([window = window_] {
    // The weak capture means a window destroyed before the posted task runs is simply skipped. The
    // result of post itself is ignored.
    if (const auto alive = window.lock()) alive->close_container();
  });
  return S_OK;
}

}  // namespace kerangka::win32
