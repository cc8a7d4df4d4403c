/*
 * Supplies every window's content as a WebView2 view. At creation it loads the loader. prepare
 * reports a missing runtime to the user and returns an error. create first gets the process-wide
 * environment and then builds the window's host. The environment is made only by the first
 * successful create and cached. A failed attempt stores nothing, so the next window tries again.
 */
#include "webview2_provider.hpp"

#include <utility>

#include "com_callback.hpp"
#include "completion.hpp"
#include "environment_options.hpp"
#include "runtime_missing_dialog.hpp"
#include "user_preferences.hpp"
#include "webview2_host.hpp"
#include "webview2_loader.hpp"
#include "wide_text.hpp"

namespace kerangka::win32 {

namespace {

class WebView2Provider final : public ViewProvider {
 public:
  WebView2Provider(std::string identifier, WebView2Loader loader)
      : identifier_(std::move(identifier)), loader_(std::move(loader)) {}

  Result<void> prepare() override {
    // With no runtime, the dialog is shown each time prepare is called, and the error stops the
    // window from being made.
    if (loader_.runtime_available()) return ok();
    show_runtime_missing_dialog();
    return make_error(ErrorKind::WebviewRuntimeMissing,
                      "Could not find the webview runtime, make sure it is installed");
  }

  Result<std::unique_ptr<ViewHost>> create(const ViewSite& site) override {
    // this-> distinguishes the member function from the local variable of the same name.
    auto environment = this->environment(site.engine);
    if (!environment) return environment.error();
    return WebView2Host::create(site, *environment);
  }

 private:
  // One environment for every web view of the process, made with the first.
  Result<ComPtr<ICoreWebView2Environment>> environment(Win32Engine& engine) {
    // Later windows reuse the cached environment and never pass through the wait again.
    if (environment_) return environment_;
    // The web view's data (cookies, storage, cache) in a folder named after
    // the program, in the user's local application data.
    const auto local_data = known_folder(FOLDERID_LocalAppData);
    if (!local_data) {
      return make_error(ErrorKind::Runtime, "the web view could not be created: no local application-data folder");
    }
    // For example, an identifier "notes" gives "<LocalAppData>\notes". The identifier is widened
    // from UTF-8 first.
    const std::wstring data_folder = *local_data + L"\\" + platform::windows::widen(identifier_);
    const auto options = make_environment_options(kBrowserArguments, user_interface_language());

    auto completion = std::make_shared<Completion<ComPtr<ICoreWebView2Environment>>>();
    const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [completion](HRESULT result, ICoreWebView2Environment* environment) {
          completion->result = result;
          completion->value = ComPtr<ICoreWebView2Environment>::retain(environment);
          completion->done = true;
          return S_OK;
        });
    // create_environment is null while the runtime is missing, so this call relies on prepare
    // having reported the runtime available. The environment is created asynchronously, and await
    // pumps messages until the handler fills the completion.
    const HRESULT started =
        loader_.create_environment()(nullptr, data_folder.c_str(), options.get(), handler.get());
    if (auto done = await(engine, started, completion, "CreateCoreWebView2EnvironmentWithOptions"); !done) {
      return done.error();
    }
    // A success with no environment object is still a failure; environment_ stays null so a later
    // call retries.
    if (!completion->value) return web_view_failure("CreateCoreWebView2EnvironmentWithOptions", E_POINTER);
    environment_ = completion->value;
    return environment_;
  }

  std::string identifier_;
  WebView2Loader loader_;
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace

std::unique_ptr<ViewProvider> make_webview2_provider(const std::string& identifier) {
  // The loader, and with it the runtime check, runs once, when the provider is made.
  return std::make_unique<WebView2Provider>(identifier, WebView2Loader::load());
}

}  // namespace kerangka::win32
