// The engine's WebView2 host against the fake runtime, loaded from this
// program's folder as the engine loads the real loader: what the host asks
// of the runtime and in which order, how it answers the engine's two hosts,
// and how its windows behave.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "client.hpp"
#include "kerangka/local_origin.hpp"
#include "page_channel.hpp"
#include "protocol.hpp"
#include "top_window.hpp"

namespace {

namespace backend = kerangka::backend;
namespace protocol = fake_webview2::protocol;
using fake_webview2::client::Loader;

// The identifier handed to create_engine. The environment test expects the runtime's user-data
// folder to be the local app-data folder joined with it, so changing it moves where that profile
// is kept.
constexpr char kIdentifier[] = "veltaro-test.webview2-host";

// The fake, as the engine loads it: WebView2Loader.dll beside this program.
HMODULE fake_module() {
  // The function-local static loads the library once per process, and every Hosted shares it. That
  // shared state is why each Hosted sends "reset" before its own setup commands. A failed load
  // leaves a null handle, which Hosted's constructor reports.
  static const HMODULE module = ::LoadLibraryW((wintest::self_folder() + L"\\WebView2Loader.dll").c_str());
  return module;
}

// A shell that serves local requests from a table and answers every page
// message from the loop, after its handler has returned.
class ScriptedHost final : public backend::Host {
 public:
  // Set by Hosted only after the engine has started. on_page_message dereferences it, so a page
  // message arriving before then would use a null engine.
  backend::Engine* engine = nullptr;
  // Looked up by the exact full URL. Any other URL gets 404 with no headers and no body.
  std::map<std::string, kerangka::LocalResponse> local;
  // Every URL the engine asks the shell for is kept here, found or not, so tests can count which
  // requests reached the shell.
  std::vector<std::string> local_requests;
  std::vector<backend::PageMessage> messages;
  // An empty optional makes the reply receive nothing. The host then answers the page with a 403
  // (see the dropped-message case below).
  std::optional<std::string> answer = R"({"ok":true,"value":null})";  // nothing: dropped
  // Stays empty unless the engine calls on_window_destroyed. The close and failure tests check
  // that the shell is never told.
  std::vector<std::string> destroyed;

  void on_loop_ready() override {}
  // The message is kept before the reply is queued, so a test can read it as soon as its raise
  // returns.
  void on_page_message(backend::PageMessage message, backend::PageReply reply) override {
    messages.push_back(std::move(message));
    // The reply runs later as a task on the engine's loop, after this handler has returned. The
    // answer is copied into the lambda when it is posted, so changing answer afterwards does not
    // alter a reply already queued.
    engine->post([reply, text = answer] { reply(text); });
  }
  kerangka::LocalResponse on_local_request(std::string_view url) override {
    local_requests.emplace_back(url);
    // The map's comparator takes std::string keys, so the view is copied into one for the lookup.
    const auto found = local.find(std::string(url));
    return found != local.end() ? found->second : kerangka::LocalResponse{404, {}, {}};
  }
  void on_window_destroyed(const std::string& label) override { destroyed.push_back(label); }
};

backend::WindowSpec small_spec(const char* title) {
  backend::WindowSpec wanted;
  // The window and its web view share one label. The page-message test reads it back in both label
  // fields of each message.
  wanted.label = wanted.webview_label = "utama";
  wanted.title = title;
  wanted.width = 800;
  wanted.height = 600;
  wanted.center = true;
  // The start address that the view navigates to last; the first test checks it in the final
  // Navigate line.
  wanted.start_url = "http://kerangka.localhost/";
  return wanted;
}

// An engine with the fake set up by `setup` (commands of the fake).
struct Hosted {
  ScriptedHost host;
  Loader fake{fake_module()};
  std::unique_ptr<backend::Engine> engine;
  // Members are destroyed in reverse order of declaration. The window and engine therefore go
  // before the fake loader and the host that they call into.
  std::shared_ptr<backend::NativeWindow> window;

  // Setup strings are fake commands such as "versions ..." or "fail ...", each of which must
  // answer "ok". They run after "reset", so one Hosted's setup never leaks into the next. If
  // create_engine fails, engine stays null and host.engine is never set, which is why tests assert
  // on hosted.engine first.
  explicit Hosted(std::vector<std::string> setup = {}) {
    EXPECT_NE(fake.module, nullptr);
    EXPECT_EQ(fake.command("reset"), "ok");
    for (const auto& command : setup) EXPECT_EQ(fake.command(command), "ok") << command;
    auto made = backend::create_engine({kIdentifier}, host);
    EXPECT_TRUE(made) << made.error().message;
    if (!made) return;
    engine = std::move(*made);
    EXPECT_TRUE(engine->start());
    host.engine = engine.get();
  }

  // The window is kept only on success, so top() after a failed open would reach a null or earlier
  // window.
  kerangka::Result<std::shared_ptr<backend::NativeWindow>> open(const backend::WindowSpec& wanted) {
    auto made = engine->create_window(wanted);
    if (made) window = *made;
    return made;
  }
  // An unchecked downcast. Tests use it to reach the container and the top-level handle of the
  // window that open() kept.
  kerangka::win32::TopWindow& top() { return static_cast<kerangka::win32::TopWindow&>(*window); }

  // The log lines that begin with `prefix`, read.
  std::vector<protocol::Line> calls(std::string_view prefix) {
    std::vector<protocol::Line> found;
    for (const auto& line : fake.log()) {
      // Plain prefix matching. The callers end their prefixes with a space, so for example
      // "webview.AddWebResourceRequestedFilter " does not also count the
      // "...WithRequestSourceKinds" lines.
      if (line.starts_with(prefix)) found.push_back(protocol::parse(line));
    }
    return found;
  }
  // Sends "raise <event>" to the fake and parses the line it answers. That line carries what the
  // host's handler set, such as status, headers, handled or path.
  protocol::Line raise(const std::string& command) { return protocol::parse(fake.command("raise " + command)); }
};

std::string narrow_known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string text;
  // On failure the text stays empty, and the download test asserts it is not empty. The free runs
  // either way; CoTaskMemFree ignores null.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) text = wintest::narrow(path);
  ::CoTaskMemFree(path);
  return text;
}

std::string web_resource_request(const std::string& uri, const std::string& more = {}) {
  // `more` is appended as it is, so raw extras must begin with a space, as the literal ones in
  // these tests do.
  return "web-resource-request" + protocol::field("uri", uri) + more;
}

TEST(WebView2Host, MakesTheEnvironmentControllerAndViewAsTheShellAsks) {
  Hosted hosted;
  ASSERT_TRUE(hosted.engine);
  auto made = hosted.open(small_spec("host"));
  ASSERT_TRUE(made) << made.error().message;

  // The version query and the environment name no browser folder.
  ASSERT_EQ(hosted.calls("loader.GetAvailableCoreWebView2BrowserVersionString ").size(), 1u);
  EXPECT_EQ(hosted.calls("loader.GetAvailableCoreWebView2BrowserVersionString ")[0].word(1), "browser-folder");
  const auto environment = hosted.calls("loader.CreateCoreWebView2EnvironmentWithOptions ");
  ASSERT_EQ(environment.size(), 1u);
  const protocol::Line& options = environment[0];
  EXPECT_EQ(options.word(1), "browser-folder");
  // The profile is kept per identifier under the user's local app-data folder, not in the
  // program's folder.
  EXPECT_EQ(options.get("user-data"), narrow_known_folder(FOLDERID_LocalAppData) + "\\" + kIdentifier);
  EXPECT_EQ(options.get("AdditionalBrowserArguments"),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  wchar_t language[LOCALE_NAME_MAX_LENGTH] = {};
  // The expected language is the user's UI language turned into a locale name, with neutral names
  // allowed. The call's count includes the terminating null, so a result of 1 would mean an empty
  // name; hence the check for more than 1.
  ASSERT_GT(::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), language,
                               LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES),
            1);
  EXPECT_EQ(options.get("Language"), wintest::narrow(language));

  // The controller lives in the window's container and fills it; the view
  // is shown, focused and loads the start address, last.
  const auto controller = hosted.calls("environment.CreateCoreWebView2Controller ");
  ASSERT_EQ(controller.size(), 1u);
  // The parent is logged in hex. A missing field becomes "0", a null HWND, so the comparison fails
  // instead of stoull throwing.
  const auto parent = reinterpret_cast<HWND>(std::stoull(controller[0].get("parent").value_or("0"), nullptr, 16));
  EXPECT_EQ(parent, hosted.top().container());
  // The container is a child of the top-level window, and the controller sits inside the container
  // rather than in the top window itself.
  EXPECT_EQ(::GetParent(parent), hosted.top().handle());
  RECT client{};
  ::GetClientRect(hosted.top().handle(), &client);
  const auto bounds = hosted.calls("controller.put_Bounds ");
  ASSERT_FALSE(bounds.empty());
  // Only the last put_Bounds counts. It must cover the whole client area as "0,0,right,bottom",
  // for example "0,0,800,600" when the client area is 800 by 600.
  EXPECT_EQ(bounds.back().get("bounds"), "0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
  const auto log = hosted.fake.log();
  ASSERT_GE(log.size(), 3u);
  // Fixed positions from the end of the log: showing and focusing come before navigation, and
  // nothing is logged after Navigate.
  EXPECT_EQ(log[log.size() - 3], "controller.put_IsVisible visible=1");
  EXPECT_EQ(log[log.size() - 2], "controller.MoveFocus reason=programmatic");
  EXPECT_EQ(log[log.size() - 1], "webview.Navigate uri=http://kerangka.localhost/");
  // The page's colour scheme is the user's theme for apps (light here).
  ASSERT_EQ(hosted.calls("profile.put_PreferredColorScheme ").size(), 1u);
  EXPECT_EQ(hosted.calls("profile.put_PreferredColorScheme ")[0].get("scheme"), "light");
}

TEST(WebView2Host, SettingsGoInTheirOrderWhereTheRuntimeHasThem) {
  // The settings that are expected on every runtime, including one that offers only the first
  // settings interface ("settings=1"). The rest follow only when the runtime has the newer
  // interfaces.
  const std::vector<std::string> first = {
      "settings.put_IsStatusBarEnabled value=0",          "settings.put_AreDefaultContextMenusEnabled value=1",
      "settings.put_IsZoomControlEnabled value=0",        "settings.put_AreDevToolsEnabled value=0",
      "settings.put_IsScriptEnabled value=1",
  };
  std::vector<std::string> all = first;
  all.insert(all.end(), {"settings.put_IsGeneralAutofillEnabled value=1", "settings.put_IsPinchZoomEnabled value=0",
                         "settings.put_IsSwipeNavigationEnabled value=0",
                         "settings.put_IsNonClientRegionSupportEnabled value=1"});
  // The cases hold references to first and all, which outlive the loop.
  const struct {
    const char* versions;
    const std::vector<std::string>& want;
  } cases[] = {{"versions settings=all", all}, {"versions settings=1", first}};
  for (const auto& c : cases) {
    // Each case gets a fresh Hosted, whose reset clears the previous case's versions command.
    Hosted hosted({c.versions});
    ASSERT_TRUE(hosted.engine);
    auto made = hosted.open(small_spec("settings"));
    ASSERT_TRUE(made) << made.error().message;
    std::vector<std::string> got;
    // The whole ordered list is compared, so a reordered, missing or extra setting fails, and so
    // does a different value.
    for (const auto& line : hosted.fake.log()) {
      if (line.starts_with("settings.put_")) got.push_back(line);
    }
    EXPECT_EQ(got, c.want) << c.versions;
  }
}

TEST(WebView2Host, DocumentScriptsAreAddedOneAtATimeTheChannelFirst) {
  Hosted hosted;
  ASSERT_TRUE(hosted.engine);
  backend::WindowSpec wanted = small_spec("scripts");
  wanted.scripts = {"window.first = 1;", "window.second = \"dua\";", "/* last */"};
  auto made = hosted.open(wanted);
  ASSERT_TRUE(made) << made.error().message;

  std::vector<std::string> scripts;
  std::vector<std::string> order;
  for (const auto& text : hosted.fake.log()) {
    const protocol::Line line = protocol::parse(text);
    if (line.word(0) == "webview.AddScriptToExecuteOnDocumentCreated") {
      // Each asked for once the one before had completed.
      EXPECT_EQ(line.get("pending"), "0");
      scripts.push_back(line.get("script").value_or(""));
      order.push_back("add");
    } else if (line.word(0) == "webview.AddScriptToExecuteOnDocumentCreated.completed") {
      order.push_back("completed");
    } else if (line.word(0) == "webview.Navigate") {
      order.push_back("navigate");
    }
  }
  // The page channel's script is always first, followed by the spec's scripts in the order given.
  const std::vector<std::string> want_scripts = {kerangka::win32::channel_script(), wanted.scripts[0], wanted.scripts[1],
                                                 wanted.scripts[2]};
  EXPECT_EQ(scripts, want_scripts);
  // Four add and completed pairs, one for the channel and three for the spec, then navigate. The
  // navigation waits for the last script to be in place.
  const std::vector<std::string> want_order = {"add", "completed", "add",       "completed", "add",
                                               "completed", "add", "completed", "navigate"};
  EXPECT_EQ(order, want_order);
}

TEST(WebView2Host, AnswersTheLocalOriginAndKeepsItsOtherFormsOffTheNetwork) {
  Hosted hosted;
  ASSERT_TRUE(hosted.engine);
  hosted.host.local["http://kerangka.localhost/logo.png"] = {
      200, {{"Content-Type", "image/png"}, {"X-Two", "dua"}}, {0x89, 'P', 0x00, 0xFF, '\r', '\n'}};
  ASSERT_TRUE(hosted.open(small_spec("local origin")));

  protocol::Line answer = hosted.raise(web_resource_request("http://kerangka.localhost/logo.png"));
  EXPECT_EQ(answer.get("status"), "200");
  EXPECT_EQ(answer.all("header"), (std::vector<std::string>{"Content-Type: image/png", "X-Two: dua"}));
  // Built with an explicit length of 6 because the embedded \0 would end a plain literal after 2
  // bytes.
  EXPECT_EQ(answer.get("body"), std::string("\x89P\0\xFF\r\n", 6));
  answer = hosted.raise(web_resource_request("http://kerangka.localhost/missing"));
  EXPECT_EQ(answer.get("status"), "404");

  // Every request is taken, from every source.
  answer = hosted.raise(web_resource_request("http://kerangka.localhost/logo.png", " context=fetch source=service-worker"));
  EXPECT_EQ(answer.get("status"), "200");
  EXPECT_EQ(hosted.host.local_requests.size(), 3u);

  // Another port, the https scheme, and the page-channel host with a GET or with https: each is
  // refused by the host itself with 403 and no-store, and never reaches on_local_request (the
  // count is still 3 below).
  for (const char* other : {"http://kerangka.localhost:8080/", "https://kerangka.localhost/",
                            "http://kerangka-ipc.localhost/other", "https://kerangka-ipc.localhost/"}) {
    answer = hosted.raise(web_resource_request(other));
    EXPECT_EQ(answer.get("status"), "403") << other;
    EXPECT_TRUE(answer.all("header") == std::vector<std::string>{"Cache-Control: no-store"}) << other;
  }
  // A host that only begins alike is left to the runtime.
  answer = hosted.raise(web_resource_request("http://kerangka.localhost.example/"));
  // "0" here means the handler set no response, so the runtime goes on and fetches the address
  // itself.
  EXPECT_EQ(answer.get("response"), "0");
  EXPECT_EQ(hosted.host.local_requests.size(), 3u);
}

TEST(WebView2Host, PageMessagesCarryTheRuntimesOriginAndAreAnsweredOnce) {
  Hosted hosted;
  ASSERT_TRUE(hosted.engine);
  ASSERT_TRUE(hosted.open(small_spec("messages")));
  const std::string channel = "http://kerangka-ipc.localhost/";

  // The origin is the header the runtime sets; the body what the page sent.
  protocol::Line answer = hosted.raise(web_resource_request(
      channel, protocol::field("method", "POST") + protocol::field("origin", "https://online.veltaro.id") +
                   protocol::field("header", "Content-Type: text/plain") + protocol::field("body", "{\"cmd\":\"x\"}")));
  ASSERT_EQ(hosted.host.messages.size(), 1u);
  EXPECT_EQ(hosted.host.messages[0].origin, "https://online.veltaro.id");
  EXPECT_EQ(hosted.host.messages[0].body, "{\"cmd\":\"x\"}");
  EXPECT_EQ(hosted.host.messages[0].window_label, "utama");
  EXPECT_EQ(hosted.host.messages[0].webview_label, "utama");
  EXPECT_FALSE(hosted.host.messages[0].truncated);
  EXPECT_EQ(answer.get("status"), "200");
  // The runtime's Origin is echoed back as the allowed origin, and the body is the text
  // ScriptedHost posted from the loop.
  EXPECT_EQ(answer.all("header"), (std::vector<std::string>{"Access-Control-Allow-Origin: https://online.veltaro.id",
                                                            "Content-Type: application/json",
                                                            "Cache-Control: no-store"}));
  EXPECT_EQ(answer.get("body"), R"({"ok":true,"value":null})");

  // No Origin header: "null". A body past the bound is cut one byte after it.
  std::string large(backend::kMaxPageMessage + 100, 'a');
  // Built by hand to send a body far larger than fits comfortably in a command line. The request
  // holds pointers into channel and large, so both must live until the raise call returns.
  FakeWebResourceRequest request{};
  request.method = "POST";
  request.uri = channel.c_str();
  request.body = large.data();
  request.body_size = large.size();
  const protocol::Line big = protocol::parse(hosted.fake.take(hosted.fake.fake_webview2_raise_web_resource_request(&request)));
  ASSERT_EQ(hosted.host.messages.size(), 2u);
  EXPECT_EQ(hosted.host.messages[1].origin, "null");
  // Only the bound's worth of bytes reaches the shell, with truncated set, yet the page still gets
  // an answer of 200.
  EXPECT_EQ(hosted.host.messages[1].body.size(), backend::kMaxPageMessage);
  EXPECT_TRUE(hosted.host.messages[1].truncated);
  EXPECT_EQ(big.get("status"), "200");

  // A dropped message gets a refusal the page cannot read: its fetch fails.
  hosted.host.answer.reset();
  answer = hosted.raise(web_resource_request(channel, " method=POST origin=http://kerangka.localhost body=x"));
  EXPECT_EQ(hosted.host.messages.size(), 3u);
  EXPECT_EQ(answer.get("status"), "403");
  EXPECT_EQ(answer.all("header"), std::vector<std::string>{"Cache-Control: no-store"});

  // Only a POST is a message.
  answer = hosted.raise(web_resource_request(channel, " origin=http://kerangka.localhost"));
  EXPECT_EQ(answer.get("status"), "403");
  EXPECT_EQ(hosted.host.messages.size(), 3u);
  // Across every request above, each deferral was completed before it was released, including the
  // refused ones.
  EXPECT_TRUE(hosted.calls("deferral.released-uncompleted").empty());
}

TEST(WebView2Host, TheWindowBehavesAsTheShellsWindows) {
  Hosted hosted;
  ASSERT_TRUE(hosted.engine);
  ASSERT_TRUE(hosted.open(small_spec("behaviour")));
  const HWND window = hosted.top().handle();

  // No window ever opens from a page.
  protocol::Line answer = hosted.raise("new-window uri=https://online.veltaro.id/lain");
  // Handled with no new window supplied, so the runtime opens nothing.
  EXPECT_EQ(answer.get("handled"), "1");
  EXPECT_EQ(answer.get("new-window"), "0");

  // The document title never becomes the window's.
  EXPECT_EQ(hosted.raise("title text=Rapor").word(0), "ok");
  // The title is still the one from the spec after the page changed its own.
  EXPECT_EQ(hosted.window->title().value(), "behaviour");

  // HTML full screen takes the window in and out.
  hosted.raise("full-screen contains=1");
  EXPECT_EQ(hosted.window->is_fullscreen().value(), true);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  // In full screen the window is as wide as the primary screen. Only the width is checked.
  EXPECT_EQ(rect.right - rect.left, ::GetSystemMetrics(SM_CXSCREEN));
  hosted.raise("full-screen contains=0");
  EXPECT_EQ(hosted.window->is_fullscreen().value(), false);

  // A download goes to the download folder without a prompt, never over a
  // file that is there.
  const std::string downloads = narrow_known_folder(FOLDERID_Downloads);
  ASSERT_FALSE(downloads.empty());
  ::CreateDirectoryW(wintest::widen(downloads).c_str(), nullptr);
  // The process id in the name keeps parallel runs apart. CREATE_NEW fails if the file is already
  // there, and the assert then stops the test.
  const std::string name = "rapor-" + std::to_string(::GetCurrentProcessId());
  const std::wstring existing = wintest::widen(downloads + "\\" + name + ".pdf");
  const HANDLE file = ::CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  // The runtime offers a path elsewhere. The host replaces it with the downloads folder and,
  // because name.pdf exists, inserts " (1)" before the extension.
  answer = hosted.raise("download uri=https://online.veltaro.id/rapor" +
                        protocol::field("path", "C:\\somewhere\\else\\" + name + ".pdf"));
  EXPECT_EQ(answer.get("handled"), "1");
  EXPECT_EQ(answer.get("cancel"), "0");
  EXPECT_EQ(answer.get("path"), downloads + "\\" + name + " (1).pdf");
  ::DeleteFileW(existing.c_str());

  // A page's window.close() takes the view and its container; the window
  // stays, and the shell is not told of any end.
  EXPECT_EQ(hosted.raise("window-close").word(0), "ok");
  // The close is finished from the message loop, so the test pumps until the window reports no web
  // view label or the limit of 5000 passes.
  ASSERT_TRUE(fake_webview2::client::pump_until([&] { return !hosted.window->webview_label(); }, 5000));
  EXPECT_FALSE(hosted.calls("controller.Close").empty());
  EXPECT_TRUE(::IsWindow(window));
  // Only the container goes; the top-level window stays, visible, and the shell's destroyed list
  // stays empty.
  EXPECT_EQ(hosted.top().container(), nullptr);
  EXPECT_TRUE(hosted.host.destroyed.empty());
  EXPECT_EQ(hosted.window->is_visible().value(), true);
}

// A runtime without the newer interfaces gets the calls it has, and the
// window is made all the same.
TEST(WebView2Host, AnOlderRuntimeGetsWhatItHas) {
  // The fake claims only the first version of the web view, controller and settings interfaces.
  // The host must register its four filters with the older call, and skip downloads, external drop
  // and the profile.
  Hosted hosted({"versions webview=1 controller=1 settings=1"});
  ASSERT_TRUE(hosted.engine);
  auto made = hosted.open(small_spec("older"));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(hosted.calls("webview.AddWebResourceRequestedFilter ").size(), 4u);
  EXPECT_TRUE(hosted.calls("webview.AddWebResourceRequestedFilterWithRequestSourceKinds").empty());
  EXPECT_TRUE(hosted.calls("webview.add_DownloadStarting").empty());
  EXPECT_TRUE(hosted.calls("controller.put_AllowExternalDrop").empty());
  EXPECT_TRUE(hosted.calls("webview.get_Profile").empty());
  EXPECT_TRUE(hosted.calls("notimpl").empty());
  // Local requests are still served on the older runtime, with 404 here because the table is
  // empty.
  EXPECT_EQ(hosted.raise(web_resource_request("http://kerangka.localhost/")).get("status"), "404");
}

TEST(WebView2Host, AStepThatFailsFailsTheWindow) {
  // Each case makes one step fail with the given HRESULT. The window's error then names the
  // failing call and that code, in the form "the web view could not be created: <call> failed
  // (<code>)".
  const struct {
    const char* failure;
    const char* message;
  } cases[] = {
      {"fail environment.CreateCoreWebView2Controller.completed=0x80004005",
       "the web view could not be created: CreateCoreWebView2Controller failed (0x80004005)"},
      {"fail webview.AddScriptToExecuteOnDocumentCreated=0x8007000E",
       "the web view could not be created: AddScriptToExecuteOnDocumentCreated failed (0x8007000E)"},
  };
  for (const auto& c : cases) {
    Hosted hosted({c.failure});
    ASSERT_TRUE(hosted.engine);
    auto made = hosted.open(small_spec("failing"));
    ASSERT_FALSE(made) << c.failure;
    EXPECT_EQ(made.error().message, c.message);
    // After a failure no top-level window of the engine's class with this title is left, and the
    // shell hears of no destruction.
    EXPECT_EQ(::FindWindowW(L"kerangka-window", L"failing"), nullptr);
    EXPECT_TRUE(hosted.host.destroyed.empty());
  }
}

}  // namespace
