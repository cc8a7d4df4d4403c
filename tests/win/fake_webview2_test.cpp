// The fake WebView2 runtime (tests/win/fake_webview2), driven the way a host
// drives the runtime: the loader's exports found with GetProcAddress, the
// environment made with options, completions seen only while messages are
// pumped, a controller in a real window, settings, document scripts each
// awaited, a resource filter, and every event the fake raises; then what it
// recorded, and that nothing is left alive once the host lets go. The last
// test drives a copy of this program, with the fake beside it, from another
// process through the driver.
#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "client.hpp"
#include "protocol.hpp"
#include "staged_folder.hpp"

namespace {

using Microsoft::WRL::ComPtr;
namespace protocol = fake_webview2::protocol;

// Gives a path in this program's own folder. Forward slashes become backslashes, so "sub/a.dll"
// turns into "<folder>\sub\a.dll".
std::wstring beside_self(const wchar_t* relative) {
  std::wstring path = wintest::self_folder() + L"\\" + relative;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// ---- The fake, loaded as the engine loads the loader ------------------------------

using Fake = fake_webview2::client::Loader;
using fake_webview2::client::adopt;
using fake_webview2::client::callback;
using fake_webview2::client::pump_until;

// The fake in its own folder (FAKE_WEBVIEW2_LOADER, relative to this
// program's), loaded once for the whole run.
const Fake& fake() {
  // Loaded on the first call only and never freed. If LoadLibraryW fails, the loader holds a null
  // module, which SetUp then reports.
  static const Fake loaded(::LoadLibraryW(beside_self(FAKE_WEBVIEW2_LOADER).c_str()));
  return loaded;
}

// The host's own later work, run from its message loop.
std::deque<std::function<void()>> host_tasks;

// Runs exactly one queued task for each WM_APP message, first in, first out. Because
// post_host_task posts one message per task, the queue and the messages stay in step. Any other
// message goes to the default procedure.
LRESULT CALLBACK host_task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP && !host_tasks.empty()) {
    auto task = std::move(host_tasks.front());
    host_tasks.pop_front();
    task();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The window is a message-only window, created on the first call and on the calling thread. Its
// tasks therefore run only while that thread pumps messages, for example inside pump_until.
void post_host_task(std::function<void()> task) {
  static const HWND window = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = host_task_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FakeWebView2TestTasks";
    ::RegisterClassExW(&window_class);
    return ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             window_class.hInstance, nullptr);
  }();
  // The task is queued before the message is posted, so it is already waiting when WM_APP arrives.
  host_tasks.push_back(std::move(task));
  ::PostMessageW(window, WM_APP, 0, 0);
}

// ---- The host's side of COM --------------------------------------------------------------

std::string utf8(const wchar_t* text) { return text == nullptr ? std::string("(null)") : wintest::narrow(text); }

// Takes a string the runtime handed out, and frees it.
std::string take(LPWSTR text) {
  // The string is converted before it is freed. It must come from CoTaskMemAlloc, the way runtime
  // out-strings do. A null string yields "(null)".
  std::string out = utf8(text);
  ::CoTaskMemFree(text);
  return out;
}

// Allocates the text plus its terminator with CoTaskMemAlloc, so "ab" takes 3 wide characters, and
// the receiver frees it with CoTaskMemFree. On allocation failure *out is left null and
// E_OUTOFMEMORY is returned.
HRESULT hand_out(LPWSTR* out, const std::wstring& text) {
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The host's environment options: the first two versions of the interface.
class Options final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions2 {
 public:
  // Counted in live_host_objects, so TearDown can check that the fake released every object it was
  // handed.
  Options() { ++fake_webview2::client::live_host_objects; }
  ~Options() { --fake_webview2::client::live_host_objects; }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // IUnknown maps to the first base, so every caller sees one identity. Any later options version
  // gets E_NOINTERFACE, which is why the fake records none of its fields.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions2)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count is atomic, so references may be taken or dropped from any thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count is read from the value Release itself produced, so the object is deleted once, by
  // whichever release reaches zero.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(value, arguments);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(value, language); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(value, target_version);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version = value;
    return S_OK;
  }
  // Always reports FALSE and ignores writes. The test expects the recorded value "0".
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  // Always reports TRUE and ignores writes. The test expects the recorded value "1".
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL) override { return S_OK; }

  // Public, so the tests can compare what the fake recorded against these exact values.
  std::wstring arguments =
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  std::wstring language = L"id-ID";
  std::wstring target_version = L"120.0.2210.55";

 private:
  // Starts at 1, the reference held by whoever created the object with new.
  std::atomic<ULONG> references_{1};
};

// ---- The log ------------------------------------------------------------------------------

// Whether `line` is the call `expected`: equal to it, or it followed by
// further fields.
bool is_call(const std::string& line, const std::string& expected) {
  // Matches the whole line, or the name followed by a space. "webview.Navigate" matches
  // "webview.Navigate uri=x" but not "webview.NavigateToString".
  return line == expected || line.rfind(expected + " ", 0) == 0;
}

// Every one of `expected` appears in `lines`, in that order.
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // A single forward scan. Each expected entry must appear after the line that matched the entry
  // before it, so a call expected twice needs two matching lines. On failure, the message shows
  // the whole log with each line cut to 200 characters.
  std::size_t at = 0;
  for (const auto& want : expected) {
    while (at < lines.size() && !is_call(lines[at], want)) ++at;
    if (at == lines.size()) {
      auto failure = ::testing::AssertionFailure() << "not found in order: " << want << "\nlog:";
      for (const auto& line : lines) failure << "\n  " << line.substr(0, 200);
      return failure;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Returns every line that matches the call name, parsed so its fields can be read by name.
std::vector<protocol::Line> calls_named(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<protocol::Line> found;
  for (const auto& line : lines) {
    if (is_call(line, name)) found.push_back(protocol::parse(line));
  }
  return found;
}

// ---- A host -----------------------------------------------------------------------------

constexpr wchar_t kUserData[] = L"C:\\users\\host\\AppData\\Local\\id.corvenabelvanis.veltaro.online";
// The origin the host serves itself. The resource filter and the first navigation are both built
// from it.
constexpr char kLocalOrigin[] = "http://kerangka.localhost";

// What the host's handlers saw, in order.
std::vector<std::string> seen;

// Sets up a web view the way the engine does, with handlers that record
// what they see in `seen`.
struct Host {
  // A visible top-level window. The controller places its child window inside it.
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  ComPtr<ICoreWebView2Settings> settings;
  EventRegistrationToken title_token{};

  // If the window cannot be created, this stays null, and set_up stops at its first assertion.
  Host() {
    window = ::CreateWindowExW(0, L"STATIC", L"fake webview2 host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 800,
                               600, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  // The controller is closed before any reference is dropped, so the web view releases the host's
  // handlers. The references then go in the reverse order of creation, and the window goes last.
  ~Host() {
    if (controller) controller->Close();
    settings.Reset();
    webview.Reset();
    controller.Reset();
    environment.Reset();
    if (window != nullptr) ::DestroyWindow(window);
  }

  void create_environment() {
    LPWSTR version = nullptr;
    // Asks for the version first, as the engine does. A successful call must hand out a string,
    // which is then freed.
    ASSERT_EQ(fake().GetAvailableCoreWebView2BrowserVersionString(nullptr, &version), S_OK);
    ASSERT_NE(version, nullptr);
    ::CoTaskMemFree(version);

    const ComPtr<Options> options = adopt(new Options);
    // E_PENDING marks the result as not yet delivered, and the completion handler overwrites it.
    HRESULT result = E_PENDING;
    const HRESULT hr = fake().CreateCoreWebView2EnvironmentWithOptions(
        nullptr, kUserData, options.Get(),
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT error, ICoreWebView2Environment* made) {
              result = error;
              environment = made;
              return S_OK;
            })
            .Get());
    ASSERT_EQ(hr, S_OK);
    // Only the caller's message loop completes it.
    EXPECT_EQ(result, E_PENDING);
    // Creation must report S_OK and still leave the result pending. The completion arrives only
    // while this thread pumps messages.
    ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
    ASSERT_EQ(result, S_OK);
    ASSERT_TRUE(environment);
  }

  void create_controller() {
    // Uses the same pending marker as create_environment. The web view is read only after the
    // controller exists.
    HRESULT result = E_PENDING;
    ASSERT_EQ(environment->CreateCoreWebView2Controller(
                  window, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                              [&](HRESULT error, ICoreWebView2Controller* made) {
                                result = error;
                                controller = made;
                                return S_OK;
                              })
                              .Get()),
              S_OK);
    EXPECT_EQ(result, E_PENDING);
    ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
    ASSERT_EQ(result, S_OK);
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->get_CoreWebView2(&webview), S_OK);
  }

  // The switches in the engine's order; the newer ones where the runtime
  // has the interfaces.
  void apply_settings() {
    // The basic switches go through the first settings interface. Each newer one is reached
    // through a QueryInterface that the fake may refuse, and the fake records each answer.
    ASSERT_EQ(webview->get_Settings(&settings), S_OK);
    EXPECT_EQ(settings->put_IsStatusBarEnabled(FALSE), S_OK);
    EXPECT_EQ(settings->put_AreDefaultContextMenusEnabled(TRUE), S_OK);
    EXPECT_EQ(settings->put_IsZoomControlEnabled(FALSE), S_OK);
    EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
    EXPECT_EQ(settings->put_IsScriptEnabled(TRUE), S_OK);
    ComPtr<ICoreWebView2Settings4> settings4;
    if (SUCCEEDED(settings.As(&settings4))) {
      EXPECT_EQ(settings4->put_IsGeneralAutofillEnabled(TRUE), S_OK);
    }
    ComPtr<ICoreWebView2Settings5> settings5;
    if (SUCCEEDED(settings.As(&settings5))) {
      EXPECT_EQ(settings5->put_IsPinchZoomEnabled(FALSE), S_OK);
    }
    ComPtr<ICoreWebView2Settings6> settings6;
    if (SUCCEEDED(settings.As(&settings6))) {
      EXPECT_EQ(settings6->put_IsSwipeNavigationEnabled(FALSE), S_OK);
    }
    ComPtr<ICoreWebView2Settings9> settings9;
    if (SUCCEEDED(settings.As(&settings9))) {
      EXPECT_EQ(settings9->put_IsNonClientRegionSupportEnabled(TRUE), S_OK);
    }
    ComPtr<ICoreWebView2_13> webview13;
    // The profile, and its colour scheme, can be reached only through ICoreWebView2_13.
    if (SUCCEEDED(webview.As(&webview13))) {
      ComPtr<ICoreWebView2Profile> profile;
      ASSERT_EQ(webview13->get_Profile(&profile), S_OK);
      EXPECT_EQ(profile->put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT), S_OK);
    }
  }

  // Registers `script`, and waits for the registration to complete.
  void add_script(const std::wstring& script) {
    // Empty until the completion runs. A failed registration stores "failed", so the wait below
    // ends either way.
    std::optional<std::string> id;
    ASSERT_EQ(webview->AddScriptToExecuteOnDocumentCreated(
                  script.c_str(), callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                      [&](HRESULT error, LPCWSTR made) {
                                        id = SUCCEEDED(error) ? utf8(made) : "failed";
                                        return S_OK;
                                      })
                                      .Get()),
              S_OK);
    // The completion must not have run inside the call itself.
    EXPECT_FALSE(id);
    ASSERT_TRUE(pump_until([&] { return id.has_value(); }));
  }

  void add_handlers() {
    EventRegistrationToken token{};
    ComPtr<ICoreWebView2_22> webview22;
    const std::wstring filter = std::wstring(kLocalOrigin, kLocalOrigin + sizeof kLocalOrigin - 1) + L"/*";
    // With ICoreWebView2_22, the filter covers every source kind. Without it, the older call
    // covers requests from documents only, which the test for withheld interfaces checks.
    if (SUCCEEDED(webview.As(&webview22))) {
      EXPECT_EQ(webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
                S_OK);
    } else {
      EXPECT_EQ(webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), S_OK);
    }
    // The same token variable is overwritten by each registration. Only title_token is kept,
    // because one test removes that handler.
    EXPECT_EQ(webview->add_WebResourceRequested(
                  callback<ICoreWebView2WebResourceRequestedEventHandler>(
                      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                        return answer_request(args);
                      })
                      .Get(),
                  &token),
              S_OK);
    EXPECT_EQ(webview->add_NewWindowRequested(
                  callback<ICoreWebView2NewWindowRequestedEventHandler>(
                      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                        LPWSTR uri = nullptr;
                        BOOL user = FALSE;
                        args->get_Uri(&uri);
                        args->get_IsUserInitiated(&user);
                        seen.push_back("new-window " + take(uri) + " user=" + std::to_string(user));
                        // Marking the event handled is what makes the fake answer handled=1 and
                        // new-window=0.
                        return args->put_Handled(TRUE);
                      })
                      .Get(),
                  &token),
              S_OK);
    ComPtr<ICoreWebView2_4> webview4;
    // Download events exist only from ICoreWebView2_4 on, so a runtime without that interface gets
    // no download handler.
    if (SUCCEEDED(webview.As(&webview4))) {
      EXPECT_EQ(webview4->add_DownloadStarting(
                    callback<ICoreWebView2DownloadStartingEventHandler>(
                        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                          ComPtr<ICoreWebView2DownloadOperation> operation;
                          LPWSTR uri = nullptr, path = nullptr;
                          args->get_DownloadOperation(&operation);
                          operation->get_Uri(&uri);
                          args->get_ResultFilePath(&path);
                          seen.push_back("download " + take(uri) + " " + take(path));
                          return args->put_Handled(TRUE);
                        })
                        .Get(),
                    &token),
                S_OK);
    }
    EXPECT_EQ(webview->add_ContainsFullScreenElementChanged(
                  callback<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                      [](ICoreWebView2* sender, IUnknown* args) {
                        BOOL contains = FALSE;
                        sender->get_ContainsFullScreenElement(&contains);
                        // The state is read back from the sender rather than from the arguments. "
                        // args" would show if the fake passed non-null arguments; the test expects
                        // it never does.
                        seen.push_back("full-screen " + std::to_string(contains) + (args ? " args" : ""));
                        return S_OK;
                      })
                      .Get(),
                  &token),
              S_OK);
    EXPECT_EQ(webview->add_DocumentTitleChanged(callback<ICoreWebView2DocumentTitleChangedEventHandler>(
                                                    [](ICoreWebView2* sender, IUnknown*) {
                                                      LPWSTR title = nullptr;
                                                      sender->get_DocumentTitle(&title);
                                                      seen.push_back("title " + take(title));
                                                      return S_OK;
                                                    })
                                                    .Get(),
                                                &title_token),
              S_OK);
    EXPECT_EQ(webview->add_WebMessageReceived(
                  callback<ICoreWebView2WebMessageReceivedEventHandler>(
                      [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                        LPWSTR source = nullptr, json = nullptr, text = nullptr;
                        args->get_Source(&source);
                        args->get_WebMessageAsJson(&json);
                        // This read fails for a message posted as JSON, which shows as
                        // "no-string". The reply posted next appears in the fake's log, as the
                        // events test expects.
                        const HRESULT as_string = args->TryGetWebMessageAsString(&text);
                        seen.push_back("message " + take(source) + " json=" + take(json) +
                                       (SUCCEEDED(as_string) ? " string=" + take(text) : " no-string"));
                        return sender->PostWebMessageAsJson(L"{\"reply\":true}");
                      })
                      .Get(),
                  &token),
              S_OK);
    EXPECT_EQ(webview->add_PermissionRequested(
                  callback<ICoreWebView2PermissionRequestedEventHandler>(
                      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                        COREWEBVIEW2_PERMISSION_KIND kind{};
                        args->get_PermissionKind(&kind);
                        seen.push_back("permission " + std::to_string(kind));
                        // Denies the camera and leaves every other kind at its default, so the
                        // fake answers state=deny for a camera request.
                        return args->put_State(kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA
                                                   ? COREWEBVIEW2_PERMISSION_STATE_DENY
                                                   : COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
                      })
                      .Get(),
                  &token),
              S_OK);
    // A page's window.close() ends the web view, not the window.
    EXPECT_EQ(webview->add_WindowCloseRequested(callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                                    [this](ICoreWebView2*, IUnknown*) {
                                                      seen.push_back("window-close");
                                                      // Closing the controller from inside the handler
                                                      // ends the web view while the host window stays.
                                                      return controller->Close();
                                                    })
                                                    .Get(),
                                                &token),
              S_OK);
  }

  // Answers requests to the local origin with what it received:
  // "<method> <uri> origin=<Origin> body=<body>". Under ".../deferred" it
  // answers later, from its message loop; under ".../abandoned" it drops the
  // deferral; under ".../pass" it leaves the request to the network.
  HRESULT answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    ComPtr<IStream> content;
    LPWSTR uri = nullptr, method = nullptr, origin = nullptr;
    args->get_Request(&request);
    request->get_Uri(&uri);
    request->get_Method(&method);
    request->get_Headers(&headers);
    // A request with no Origin header shows as "none", and the response's Allow-Origin header then
    // carries "none" too.
    const std::string origin_text = SUCCEEDED(headers->GetHeader(L"Origin", &origin)) ? take(origin) : "none";
    std::string body;
    if (SUCCEEDED(request->get_Content(&content)) && content) {
      char buffer[256];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    const std::string address = take(uri);
    const std::string echo = take(method) + " " + address + " origin=" + origin_text + " body=" + body;
    seen.push_back("request " + address);
    // The handler returns without setting a response, so the fake reports response=0 and leaves
    // the request to the network.
    if (address.ends_with("/pass")) return S_OK;

    // Captures the echo and origin by value, so the deferred task can still build the response
    // after this function has returned. It captures this to reach the environment.
    const auto respond = [this, echo, origin_text](ICoreWebView2WebResourceRequestedEventArgs* to) {
      const ComPtr<IStream> stream =
          adopt(::SHCreateMemStream(reinterpret_cast<const BYTE*>(echo.data()), static_cast<UINT>(echo.size())));
      ComPtr<ICoreWebView2WebResourceResponse> response;
      const std::wstring header_text = L"Content-Type: text/plain\r\nAccess-Control-Allow-Origin: " +
                                       wintest::widen(origin_text);
      // The response body is a memory stream holding the echo. The status is always 200 and the
      // headers are text/plain plus the echoed origin.
      environment->CreateWebResourceResponse(stream.Get(), 200, L"OK", header_text.c_str(), &response);
      return to->put_Response(response.Get());
    };
    if (address.ends_with("/deferred") || address.ends_with("/abandoned")) {
      ComPtr<ICoreWebView2Deferral> deferral;
      EXPECT_EQ(args->GetDeferral(&deferral), S_OK);
      const bool abandon = address.ends_with("/abandoned");
      // The task holds its own reference to the arguments and to the deferral, so both outlive
      // this call. An abandoned task returns without completing, and dropping those references is
      // what the fake reports as deferral-abandoned.
      post_host_task([respond, abandon, held = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), deferral] {
        if (abandon) return;
        respond(held.Get());
        deferral->Complete();
      });
      return S_OK;
    }
    // Any other request under the filter is answered at once, inside the event.
    return respond(args);
  }

  void show() {
    RECT client{};
    ::GetClientRect(window, &client);
    // The web view fills the whole client area; one test compares the child window's rectangle
    // with it.
    EXPECT_EQ(controller->put_Bounds(client), S_OK);
    EXPECT_EQ(controller->put_IsVisible(TRUE), S_OK);
    EXPECT_EQ(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), S_OK);
    EXPECT_EQ(webview->Navigate(L"http://kerangka.localhost/"), S_OK);
  }

  // Everything, in the engine's order.
  void set_up() {
    // Helpers that fail an ASSERT only return early, so each step is wrapped to stop the whole
    // set-up at the first failure.
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(create_environment());
    ASSERT_NO_FATAL_FAILURE(create_controller());
    ASSERT_NO_FATAL_FAILURE(apply_settings());
    for (const wchar_t* script : {L"/* channel */", L"/* shell */", L"/* bridge */"}) {
      ASSERT_NO_FATAL_FAILURE(add_script(script));
    }
    ASSERT_NO_FATAL_FAILURE(add_handlers());
    ASSERT_NO_FATAL_FAILURE(show());
  }
};

// Each test starts from a fresh fake and ends by checking that, once the
// host let go of everything, no object of the fake (and no handler of the
// host's that the fake held) is alive.
class FakeWebView2 : public ::testing::Test {
 protected:
  // The reset clears the fake's log, its injected failures and its withheld versions, so each test
  // starts from the same state.
  void SetUp() override {
    ASSERT_NE(fake().module, nullptr) << "cannot load " << wintest::narrow(beside_self(FAKE_WEBVIEW2_LOADER));
    ASSERT_EQ(fake().command("reset"), "ok");
    seen.clear();
  }
  // The host goes first, so the controller is closed. Pumping then runs any deferred host task and
  // any completion still queued in the fake, which releases what they hold before the live objects
  // are counted.
  void TearDown() override {
    host.reset();
    EXPECT_TRUE(pump_until([] { return fake().fake_webview2_pending_tasks() == 0 && host_tasks.empty(); }));
    EXPECT_EQ(fake().fake_webview2_live_objects(), 0) << fake().command("live");
    EXPECT_EQ(fake_webview2::client::live_host_objects.load(), 0);
  }

  // Created with the fixture, before SetUp runs. A test can replace it to start over with a new
  // window.
  std::unique_ptr<Host> host = std::make_unique<Host>();
};

// Frees the text the fake handed out and parses it into fields.
protocol::Line answer(char* text) { return protocol::parse(fake().take(text)); }

// ---- Tests -------------------------------------------------------------------------------

TEST_F(FakeWebView2, TheLoaderAnswersTheVersionItIsSetOrFails) {
  // This is the result the third and fourth cases expect when no browser is found.
  const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const struct {
    const char* setup;
    HRESULT version_result;
    const char* version;  // null: none handed out
    HRESULT environment_result;
  } cases[] = {
      {"ping", S_OK, "131.0.2903.70", S_OK},
      {"set browser-version=99.1.2.3", S_OK, "99.1.2.3", S_OK},
      {"set browser-version-error=0x80070002", missing, nullptr, missing},
      {"set browser-version-null=1", S_OK, nullptr, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(fake().command("reset"), "ok");
    ASSERT_EQ(fake().command(c.setup), "ok");
    // Set to a non-null value beforehand, so the test can see whether the fake wrote null or left
    // the pointer untouched.
    LPWSTR version = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(fake().GetAvailableCoreWebView2BrowserVersionString(nullptr, &version), c.version_result);
    EXPECT_EQ(version == nullptr ? std::string("null") : take(version), c.version ? c.version : "null");

    bool completed = false;
    const HRESULT hr = fake().CreateCoreWebView2EnvironmentWithOptions(
        nullptr, nullptr, nullptr,
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT, ICoreWebView2Environment*) {
              completed = true;
              return S_OK;
            })
            .Get());
    // With no version available, even a successful version query that hands out null makes
    // environment creation fail at once.
    EXPECT_EQ(hr, c.environment_result);
    if (SUCCEEDED(hr)) {
      EXPECT_TRUE(pump_until([&] { return completed; }));
    }
    // Each case waits until the fake has nothing queued, so no completion is left over for the
    // reset of the next case.
    EXPECT_TRUE(pump_until([] { return fake().fake_webview2_pending_tasks() == 0; }));
  }
}

TEST_F(FakeWebView2, TheEnvironmentRecordsItsArgumentsAndCompletesAsSet) {
  const struct {
    const char* failure;
    HRESULT result;
  } cases[] = {{"ping", S_OK}, {"fail loader.CreateCoreWebView2EnvironmentWithOptions.completed=0x80070005",
                                E_ACCESSDENIED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ASSERT_EQ(fake().command("reset"), "ok");
    ASSERT_EQ(fake().command(c.failure), "ok");
    const ComPtr<Options> options = adopt(new Options);
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(fake().CreateCoreWebView2EnvironmentWithOptions(
                  nullptr, kUserData, options.Get(),
                  callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                      [&](HRESULT error, ICoreWebView2Environment* made) {
                        result = error;
                        environment = made;
                        return S_OK;
                      })
                      .Get()),
              S_OK);
    EXPECT_EQ(result, E_PENDING);
    // Exactly one task, the completion, waits in the fake until messages are pumped.
    EXPECT_EQ(fake().fake_webview2_pending_tasks(), 1);
    ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(environment != nullptr, SUCCEEDED(c.result));

    const auto created = calls_named(fake().log(), "loader.CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_EQ(created.size(), 1u);
    const protocol::Line& call = created.front();
    // No browser folder was given: the bare name.
    EXPECT_EQ(call.word(1), "browser-folder");
    EXPECT_EQ(call.get("user-data"), wintest::narrow(kUserData));
    EXPECT_EQ(call.get("AdditionalBrowserArguments"), wintest::narrow(options->arguments));
    EXPECT_EQ(call.get("Language"), "id-ID");
    EXPECT_EQ(call.get("TargetCompatibleBrowserVersion"), "120.0.2210.55");
    EXPECT_EQ(call.get("AllowSingleSignOnUsingOSPrimaryAccount"), "0");
    EXPECT_EQ(call.get("ExclusiveUserDataFolderAccess"), "1");
    // The options object answers no later version.
    EXPECT_EQ(call.get("IsCustomCrashReportingEnabled"), std::nullopt);
    EXPECT_EQ(call.get("ScrollBarStyle"), std::nullopt);
  }
}

// Checks that the full set-up reaches the fake in the engine's order, and that no call fell
// through to an unimplemented method.
TEST_F(FakeWebView2, TheHostsSetUpIsRecordedInOrder) {
  ASSERT_NO_FATAL_FAILURE(host->set_up());
  const std::vector<std::string> log = fake().log();
  EXPECT_TRUE(in_order(log, {
                                "loader.GetAvailableCoreWebView2BrowserVersionString browser-folder",
                                "loader.CreateCoreWebView2EnvironmentWithOptions",
                                "loader.CreateCoreWebView2EnvironmentWithOptions.completed result=0x00000000",
                                "environment.CreateCoreWebView2Controller",
                                "environment.CreateCoreWebView2Controller.completed result=0x00000000",
                                "controller.get_CoreWebView2",
                                "webview.get_Settings",
                                "settings.put_IsStatusBarEnabled value=0",
                                "settings.put_AreDefaultContextMenusEnabled value=1",
                                "settings.put_IsZoomControlEnabled value=0",
                                "settings.put_AreDevToolsEnabled value=0",
                                "settings.put_IsScriptEnabled value=1",
                                "settings.QueryInterface interface=ICoreWebView2Settings4 answered=1",
                                "settings.put_IsGeneralAutofillEnabled value=1",
                                "settings.put_IsPinchZoomEnabled value=0",
                                "settings.put_IsSwipeNavigationEnabled value=0",
                                "settings.put_IsNonClientRegionSupportEnabled value=1",
                                "webview.QueryInterface interface=ICoreWebView2_13 answered=1",
                                "profile.put_PreferredColorScheme scheme=light",
                                "webview.AddScriptToExecuteOnDocumentCreated pending=0 script=/*%20channel%20*/",
                                "webview.AddScriptToExecuteOnDocumentCreated.completed id=1",
                                "webview.AddScriptToExecuteOnDocumentCreated pending=0 script=/*%20shell%20*/",
                                "webview.AddScriptToExecuteOnDocumentCreated.completed id=2",
                                "webview.AddScriptToExecuteOnDocumentCreated pending=0 script=/*%20bridge%20*/",
                                "webview.AddScriptToExecuteOnDocumentCreated.completed id=3",
                                "webview.AddWebResourceRequestedFilterWithRequestSourceKinds "
                                "uri=http://kerangka.localhost/* context=all source=all",
                                "webview.add_WebResourceRequested",
                                "controller.put_Bounds",
                                "controller.put_IsVisible visible=1",
                                "controller.MoveFocus reason=programmatic",
                                "webview.Navigate uri=http://kerangka.localhost/",
                            }));
  for (const auto& line : log) EXPECT_NE(line.rfind("notimpl", 0), 0u) << line;

  // The state the fake reports afterwards must reflect every switch, the scripts, the focus, the
  // visibility and the bounds the host set.
  const protocol::Line state = protocol::parse(fake().command("state"));
  EXPECT_EQ(state.word(0), "ok");
  EXPECT_EQ(state.get("source"), "http://kerangka.localhost/");
  EXPECT_EQ(state.get("scripts"), "3");
  EXPECT_EQ(state.get("pending-scripts"), "0");
  EXPECT_EQ(state.get("IsStatusBarEnabled"), "0");
  EXPECT_EQ(state.get("AreDevToolsEnabled"), "0");
  EXPECT_EQ(state.get("IsNonClientRegionSupportEnabled"), "1");
  EXPECT_EQ(state.get("PreferredColorScheme"), "light");
  EXPECT_EQ(state.get("focused"), "1");
  EXPECT_EQ(state.get("visible"), "1");
  EXPECT_EQ(state.get("bounds"), [&] {
    RECT client{};
    ::GetClientRect(host->window, &client);
    return std::to_string(client.left) + "," + std::to_string(client.top) + "," + std::to_string(client.right) + "," +
           std::to_string(client.bottom);
  }());
}

// Two registrations made without pumping in between: the second one is recorded while the first is
// still pending.
TEST_F(FakeWebView2, ARegistrationNotAwaitedShowsAsPending) {
  ASSERT_NO_FATAL_FAILURE(host->create_environment());
  ASSERT_NO_FATAL_FAILURE(host->create_controller());
  int completed = 0;
  for (const wchar_t* script : {L"1", L"2"}) {
    ASSERT_EQ(host->webview->AddScriptToExecuteOnDocumentCreated(
                  script, callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                              [&](HRESULT, LPCWSTR) {
                                ++completed;
                                return S_OK;
                              })
                              .Get()),
              S_OK);
  }
  ASSERT_TRUE(pump_until([&] { return completed == 2; }));
  const auto added = calls_named(fake().log(), "webview.AddScriptToExecuteOnDocumentCreated");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].get("pending"), "0");
  EXPECT_EQ(added[1].get("pending"), "1");
}

// A versions command sets the newest interface versions the fake answers. With settings=3 and
// webview=12, every newer interface the host asks for is refused and the host falls back.
TEST_F(FakeWebView2, NewerInterfacesCanBeWithheld) {
  const struct {
    const char* versions;
    const char* answered;        // for the newer settings and web view versions
    const char* non_client;      // the switch only Settings9 reaches
    const char* worker_matched;  // a request from a service worker
  } cases[] = {
      {"versions settings=all webview=all", "1", "1", "1"},
      {"versions settings=3 webview=12", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versions);
    ASSERT_EQ(fake().command("reset"), "ok");
    ASSERT_EQ(fake().command(c.versions), "ok");
    // A new window for each case, so each set-up sees a web view made under that case's versions.
    host = std::make_unique<Host>();
    seen.clear();
    ASSERT_NO_FATAL_FAILURE(host->set_up());
    const std::vector<std::string> log = fake().log();
    for (const char* name : {"ICoreWebView2Settings4", "ICoreWebView2Settings9", "ICoreWebView2_13",
                             "ICoreWebView2_22"}) {
      const std::string kind = std::string(name).find("Settings") != std::string::npos ? "settings" : "webview";
      EXPECT_TRUE(in_order(log, {kind + ".QueryInterface interface=" + name + " answered=" + c.answered}));
    }
    EXPECT_EQ(calls_named(log, "settings.put_IsGeneralAutofillEnabled").size(),
              std::string(c.answered) == "1" ? 1u : 0u);
    EXPECT_EQ(protocol::parse(fake().command("state")).get("IsNonClientRegionSupportEnabled"), c.non_client);
    // Without ICoreWebView2_22 the host's filter takes requests from
    // documents only.
    FakeWebResourceRequest request{"GET", "http://kerangka.localhost/worker.js", nullptr, nullptr, nullptr, 0,
                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT,
                                   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER};
    EXPECT_EQ(answer(fake().fake_webview2_raise_web_resource_request(&request)).get("matched"), c.worker_matched);
    host.reset();
  }
}

TEST_F(FakeWebView2, AResourceRequestGetsTheResponseTheHostSet) {
  ASSERT_NO_FATAL_FAILURE(host->set_up());
  // The length is given explicitly because the literal holds a NUL, which would otherwise end the
  // string after "a". The expected answer shows these bytes percent-escaped.
  const std::string binary("a\0b\xff\r\n c", 8);
  const struct {
    const char* uri;
    const char* method;
    const char* origin;
    std::string body;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    std::string expected;  // the answer after "ok"
  } cases[] = {
      {"http://kerangka.localhost/ipc", "POST", "https://online.veltaro.id", "{\"cmd\":1}",
       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
       "matched=1 handlers=1 response=1 status=200 reason=OK header=Content-Type:%20text/plain "
       "header=Access-Control-Allow-Origin:%20https://online.veltaro.id body=POST%20http://kerangka.localhost/"
       "ipc%20origin=https://online.veltaro.id%20body={\"cmd\":1}"},
      {"http://kerangka.localhost/ipc", "POST", "null", binary, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
       "matched=1 handlers=1 response=1 status=200 reason=OK header=Content-Type:%20text/plain "
       "header=Access-Control-Allow-Origin:%20null body=POST%20http://kerangka.localhost/ipc%20origin=null%20body="
       "a%00b%FF%0D%0A%20c"},
      {"http://kerangka.localhost/deferred", "GET", nullptr, "", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
       "matched=1 handlers=1 response=1 status=200 reason=OK header=Content-Type:%20text/plain "
       "header=Access-Control-Allow-Origin:%20none "
       "body=GET%20http://kerangka.localhost/deferred%20origin=none%20body="},
      {"http://kerangka.localhost/pass", "GET", nullptr, "", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE,
       "matched=1 handlers=1 response=0"},
      {"https://online.veltaro.id/", "GET", nullptr, "", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, "matched=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The last case lies outside the host's filter, so the host's handler is never called and the
    // answer is matched=0.
    FakeWebResourceRequest request{c.method, c.uri, c.origin, nullptr, c.body.data(), c.body.size(), c.context, 0};
    EXPECT_EQ(fake().take(fake().fake_webview2_raise_web_resource_request(&request)), "ok " + c.expected);
  }
  // A deferral the host drops unanswered is reported, never waited for.
  FakeWebResourceRequest abandoned{"GET", "http://kerangka.localhost/abandoned", nullptr, nullptr, nullptr, 0,
                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, 0};
  EXPECT_EQ(fake().take(fake().fake_webview2_raise_web_resource_request(&abandoned)), "error deferral-abandoned");
  // The command channel takes the same request, with its headers.
  const protocol::Line by_command = protocol::parse(fake().command(
      "raise web-resource-request method=PUT uri=http://kerangka.localhost/ipc header=Origin:%20https://"
      "cadangan.veltaro.id header=X-Extra:%201 body=hello context=xml-http-request source=shared-worker"));
  EXPECT_EQ(by_command.word(0), "ok");
  EXPECT_EQ(by_command.get("body"), "PUT http://kerangka.localhost/ipc origin=https://cadangan.veltaro.id body=hello");
  // An unknown context name is refused, and the error names the value.
  EXPECT_EQ(fake().command("raise web-resource-request uri=x context=nonsense"), "error bad-context value=nonsense");
}

TEST_F(FakeWebView2, EventsReachTheHostsHandlersOnItsThread) {
  ASSERT_NO_FATAL_FAILURE(host->set_up());
  const Fake& f = fake();
  // Each raise returns the fake's answer at once, because every handler runs on this thread within
  // the call.
  EXPECT_EQ(f.take(f.fake_webview2_raise_new_window("https://elsewhere.example/", 1)),
            "ok handlers=1 handled=1 new-window=0");
  EXPECT_EQ(f.take(f.fake_webview2_raise_download("https://online.veltaro.id/rapor.pdf",
                                                  "C:\\users\\host\\Downloads\\rapor.pdf")),
            "ok handlers=1 cancel=0 handled=1 path=C:\\users\\host\\Downloads\\rapor.pdf");
  EXPECT_EQ(f.take(f.fake_webview2_raise_full_screen(1)), "ok handlers=1");
  EXPECT_EQ(f.take(f.fake_webview2_raise_full_screen(0)), "ok handlers=1");
  EXPECT_EQ(f.take(f.fake_webview2_raise_title("Rapor Siswa")), "ok handlers=1");
  EXPECT_EQ(f.take(f.fake_webview2_raise_web_message("https://online.veltaro.id/a", nullptr, "hi \"you\"")),
            "ok handlers=1");
  EXPECT_EQ(f.take(f.fake_webview2_raise_web_message("https://online.veltaro.id/b", "{\"n\":1}", nullptr)),
            "ok handlers=1");
  EXPECT_EQ(f.command("raise permission uri=https://online.veltaro.id/ kind=camera"),
            "ok handlers=1 state=deny handled=0");
  // A removed handler hears no more.
  EXPECT_EQ(host->webview->remove_DocumentTitleChanged(host->title_token), S_OK);
  EXPECT_EQ(f.take(f.fake_webview2_raise_title("Later")), "ok handlers=0");

  EXPECT_EQ(seen, (std::vector<std::string>{
                      "new-window https://elsewhere.example/ user=1",
                      "download https://online.veltaro.id/rapor.pdf C:\\users\\host\\Downloads\\rapor.pdf",
                      "full-screen 1",
                      "full-screen 0",
                      "title Rapor Siswa",
                      "message https://online.veltaro.id/a json=\"hi \\\"you\\\"\" string=hi \"you\"",
                      "message https://online.veltaro.id/b json={\"n\":1} no-string",
                      "permission 2",
                  }));
  EXPECT_TRUE(in_order(f.log(), {"fake.raise new-window", "new-window-args.put_Handled handled=1",
                                 "fake.answer ok handlers=1 handled=1 new-window=0", "fake.raise download",
                                 "download-args.put_Handled handled=1", "fake.raise web-message",
                                 "webview.PostWebMessageAsJson json={\"reply\":true}"}));

  // Events come from the web view's own thread only.
  std::string elsewhere;
  HRESULT put_elsewhere = S_OK;
  // The thread is joined before anything is checked, so the captured locals are read only after it
  // has finished.
  std::thread([&] {
    elsewhere = f.take(f.fake_webview2_raise_title("x"));
    put_elsewhere = host->settings->put_IsStatusBarEnabled(TRUE);
  }).join();
  EXPECT_EQ(elsewhere, "error wrong-thread");
  EXPECT_EQ(put_elsewhere, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(in_order(f.log(), {"settings.put_IsStatusBarEnabled value=1 wrong-thread"}));
}

TEST_F(FakeWebView2, TheControllerHoldsARealChildWindowUntilThePageClosesIt) {
  ASSERT_NO_FATAL_FAILURE(host->set_up());
  // The fake's child window belongs to the class FakeWebView2Child and is expected inside the host
  // window, visible, focused and covering the whole client area.
  const HWND child = ::FindWindowExW(host->window, nullptr, L"FakeWebView2Child", nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(::GetParent(child), host->window);
  EXPECT_TRUE(::IsWindowVisible(child));
  EXPECT_EQ(::GetFocus(), child);
  RECT client{}, placed{};
  ::GetClientRect(host->window, &client);
  ::GetWindowRect(child, &placed);
  ::MapWindowPoints(HWND_DESKTOP, host->window, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_TRUE(::EqualRect(&client, &placed));
  EXPECT_EQ(host->controller->put_IsVisible(FALSE), S_OK);
  EXPECT_FALSE(::IsWindowVisible(child));

  // The page's window.close(): the host closes the controller from the
  // handler; the child window goes, the host's window stays.
  EXPECT_EQ(fake().take(fake().fake_webview2_raise_window_close()), "ok handlers=1");
  EXPECT_FALSE(::IsWindow(child));
  EXPECT_TRUE(::IsWindow(host->window));
  ComPtr<ICoreWebView2> after;
  // Once the page has closed it, both the controller and the web view refuse calls with
  // ERROR_INVALID_STATE.
  EXPECT_EQ(host->controller->get_CoreWebView2(&after), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(host->webview->Navigate(L"http://kerangka.localhost/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(fake().take(fake().fake_webview2_raise_title("gone")), "error no-webview");
  EXPECT_EQ(seen, std::vector<std::string>{"window-close"});
}

TEST_F(FakeWebView2, InjectedFailuresAndUnimplementedMethodsReachTheHost) {
  // Only the completion is made to fail, so the call returns S_OK while the completion carries
  // E_FAIL and no controller.
  ASSERT_EQ(fake().command("fail environment.CreateCoreWebView2Controller.completed=0x80004005"), "ok");
  ASSERT_NO_FATAL_FAILURE(host->create_environment());
  HRESULT result = E_PENDING;
  ASSERT_EQ(host->environment->CreateCoreWebView2Controller(
                host->window, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                  [&](HRESULT error, ICoreWebView2Controller* made) {
                                    result = error;
                                    EXPECT_EQ(made, nullptr);
                                    return S_OK;
                                  })
                                  .Get()),
            S_OK);
  ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
  EXPECT_EQ(result, E_FAIL);

  // A completion value of 0 lets the next controller succeed. In the same command, Navigate is
  // made to fail with an injected HRESULT.
  ASSERT_EQ(fake().command("fail environment.CreateCoreWebView2Controller.completed=0 webview.Navigate=0x80070057"),
            "ok");
  ASSERT_NO_FATAL_FAILURE(host->create_controller());
  EXPECT_EQ(host->webview->Navigate(L"http://kerangka.localhost/"), E_INVALIDARG);
  // A method the fake does not implement returns E_NOTIMPL and is recorded with the notimpl
  // prefix.
  EXPECT_EQ(host->webview->ExecuteScript(L"1", nullptr), E_NOTIMPL);
  EXPECT_TRUE(in_order(fake().log(), {"webview.Navigate uri=http://kerangka.localhost/ injected=0x80070057",
                                      "notimpl ICoreWebView2.ExecuteScript"}));
  // Settings that would change nothing are refused.
  EXPECT_EQ(fake().command("fail webview.Navigate=nonsense"), "error bad-hresult value=nonsense");
  EXPECT_EQ(fake().command("fail webvew.Navigate=0x80004005"), "error unknown-object name=webvew.Navigate");
  EXPECT_EQ(fake().command("versions setting=3"), "error unknown-object name=setting");
  EXPECT_EQ(fake().command("versions settings=0"), "error bad-version value=0");
}

// ---- Across processes --------------------------------------------------------------------------

// A host in a copy of this program, with the fake beside it, loaded as the
// engine loads it: says "ready" once its web view exists, prints each title
// the page sets as "title <text>", and ends when the page closes the window.
VELTARO_CHILD_ROUTINE(staged_host) {
  // Loads the fake by the loader's usual file name, from this copy's own folder.
  const HMODULE module = ::LoadLibraryW((wintest::self_folder() + L"\\WebView2Loader.dll").c_str());
  if (module == nullptr) {
    wintest::say("no loader");
    // Each distinct exit code tells the parent which step failed: 3 for the loader, 4 for the
    // version, 5 for the environment, 6 for the controller.
    return 3;
  }
  const Fake loaded(module);
  LPWSTR version = nullptr;
  if (FAILED(loaded.GetAvailableCoreWebView2BrowserVersionString(nullptr, &version))) {
    wintest::say("runtime missing");
    return 4;
  }
  wintest::say("version " + take(version));
  {
    // Kept in a block, so the host is destroyed, and the controller closed, before the fake's live
    // objects are counted.
    Host staged;
    HRESULT result = E_PENDING;
    loaded.CreateCoreWebView2EnvironmentWithOptions(
        nullptr, nullptr, nullptr,
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT error, ICoreWebView2Environment* made) {
              result = error;
              staged.environment = made;
              return S_OK;
            })
            .Get());
    if (!pump_until([&] { return result != E_PENDING; }) || FAILED(result)) return 5;
    result = E_PENDING;
    staged.environment->CreateCoreWebView2Controller(
        staged.window, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                           [&](HRESULT error, ICoreWebView2Controller* made) {
                             result = error;
                             staged.controller = made;
                             return S_OK;
                           })
                           .Get());
    if (!pump_until([&] { return result != E_PENDING; }) || FAILED(result)) return 6;
    staged.controller->get_CoreWebView2(&staged.webview);
    EventRegistrationToken token{};
    staged.webview->add_DocumentTitleChanged(callback<ICoreWebView2DocumentTitleChangedEventHandler>(
                                                 [](ICoreWebView2* sender, IUnknown*) {
                                                   LPWSTR title = nullptr;
                                                   sender->get_DocumentTitle(&title);
                                                   wintest::say("title " + take(title));
                                                   return S_OK;
                                                 })
                                                 .Get(),
                                             &token);
    staged.webview->add_WindowCloseRequested(callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                                 [](ICoreWebView2*, IUnknown*) {
                                                   ::PostQuitMessage(0);
                                                   return S_OK;
                                                 })
                                                 .Get(),
                                             &token);
    staged.webview->Navigate(L"http://kerangka.localhost/");
    wintest::say("ready");
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  // Lets the fake finish any queued task before the count is printed. The parent expects "live 0".
  pump_until([&] { return loaded.fake_webview2_pending_tasks() == 0; });
  wintest::say("live " + std::to_string(loaded.fake_webview2_live_objects()));
  return 0;
}

std::string read_file(const std::wstring& path) {
  std::string text;
  // Write sharing is allowed, so the file opens even while the log is still open elsewhere.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  // Stops reading once 1 MiB has been gathered; the last chunk can take it up to 4096 bytes past
  // that. A file that cannot be opened yields an empty string.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < (1u << 20)) {
    text.append(buffer, got);
  }
  ::CloseHandle(file);
  return text;
}

TEST(FakeWebView2Driver, ReachesTheFakeInAnotherProcess) {
  // The process id makes the channel name unique to this run.
  const std::wstring channel = L"fake-webview2-test-" + std::to_wstring(::GetCurrentProcessId());
  // A copy of this program with the fake beside it, as a test puts the fake
  // beside a copy of the real program.
  wintest::StagedFolder staging({wintest::self_path(), beside_self(FAKE_WEBVIEW2_LOADER)});
  ASSERT_TRUE(staging.ok());
  const std::wstring log_file = staging.also_remove(L"calls.log");
  ::SetEnvironmentVariableW(L"FAKE_WEBVIEW2_CHANNEL", channel.c_str());
  ::SetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", log_file.c_str());
  ::SetEnvironmentVariableW(L"FAKE_WEBVIEW2_SETUP", L"set browser-version=7.7.7.7; versions webview=4");
  auto staged = wintest::Child::start_program(staging.copy(0), {}, "staged_host");
  // Cleared right after the child starts, so nothing else started by this process inherits them.
  for (const wchar_t* name : {L"FAKE_WEBVIEW2_CHANNEL", L"FAKE_WEBVIEW2_LOG", L"FAKE_WEBVIEW2_SETUP"}) {
    ::SetEnvironmentVariableW(name, nullptr);
  }
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->read_line(), "version 7.7.7.7");
  ASSERT_EQ(staged->read_line(), "ready");

  // Runs the driver program against a channel and waits for it. A driver that cannot be started
  // counts as exit code 0xFFFFFFFF with no output.
  const auto drive = [&](std::vector<std::wstring> words, const std::wstring& to) {
    std::vector<std::wstring> args{L"--channel", to};
    args.insert(args.end(), words.begin(), words.end());
    auto driver = wintest::Child::start_program(beside_self(FAKE_WEBVIEW2_DRIVER), args);
    return driver ? driver->wait() : wintest::Finished{0xFFFFFFFF, {}, {}};
  };
  const wintest::Finished title = drive({L"raise", L"title", L"text=Hello World"}, channel);
  EXPECT_EQ(title.exit_code, 0u) << title.err;
  EXPECT_EQ(title.out, "ok handlers=1\n");
  EXPECT_EQ(staged->read_line(), "title Hello World");

  const wintest::Finished state = drive({L"state"}, channel);
  EXPECT_EQ(protocol::parse(state.out.substr(0, state.out.find('\n'))).get("title"), "Hello World");
  // The driver exits with 1 when the fake answers with an error, and with 2 when no fake listens
  // on the channel.
  const wintest::Finished refused = drive({L"raise", L"title", L"colour=red"}, channel);
  EXPECT_EQ(refused.exit_code, 1u);
  EXPECT_EQ(refused.out, "error unknown-field name=colour\n");
  const wintest::Finished nobody = drive({L"ping"}, channel + L"-nobody");
  EXPECT_EQ(nobody.exit_code, 2u);

  // The staged host's window-close handler ends its loop, so after the answer it reports its live
  // count and exits with 0.
  const wintest::Finished close = drive({L"raise", L"window-close"}, channel);
  EXPECT_EQ(close.out, "ok handlers=1\n");
  EXPECT_EQ(staged->read_line(), "live 0");
  EXPECT_EQ(staged->wait().exit_code, 0u);

  // The log file holds the calls and the commands, a line each.
  const std::string log = read_file(log_file);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find('\n', start);
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  // The log file interleaves the control commands, the host's calls and the events the driver
  // raised, in the order they happened.
  EXPECT_TRUE(in_order(lines, {"control set browser-version=7.7.7.7",
                               "control versions webview=4",
                               "loader.GetAvailableCoreWebView2BrowserVersionString",
                               "loader.CreateCoreWebView2EnvironmentWithOptions",
                               "webview.Navigate uri=http://kerangka.localhost/",
                               "fake.raise title text=Hello%20World",
                               "webview.get_DocumentTitle",
                               "fake.answer ok handlers=1",
                               "control state",
                               "fake.raise window-close"}));
}

}  // namespace
