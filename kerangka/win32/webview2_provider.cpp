#include "webview2_provider.hpp"

#include <utility>

#include "runtime_missing_dialog.hpp"
#include "webview2_loader.hpp"

namespace kerangka::win32 {

namespace {

class WebView2Provider final : public ViewProvider {
 public:
  WebView2Provider(std::string identifier, WebView2Loader loader)
      : identifier_(std::move(identifier)), loader_(std::move(loader)) {}

  Result<void> prepare() override {
    if (loader_.runtime_available()) return ok();
    show_runtime_missing_dialog();
    return make_error(ErrorKind::WebviewRuntimeMissing,
                      "Could not find the webview runtime, make sure it is installed");
  }

  Result<std::unique_ptr<ViewHost>> create(const ViewSite&) override {
    return make_error(ErrorKind::Runtime, "the web view could not be created");
  }

 private:
  std::string identifier_;
  WebView2Loader loader_;
};

}  // namespace

std::unique_ptr<ViewProvider> make_webview2_provider(const std::string& identifier) {
  return std::make_unique<WebView2Provider>(identifier, WebView2Loader::load());
}

}  // namespace kerangka::win32
