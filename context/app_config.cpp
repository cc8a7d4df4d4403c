#include "app_config.hpp"

#include "product.hpp"

namespace veltaro {

kerangka::AppConfig app_config() {
  kerangka::AppConfig config;

  config.product_name = std::string(kProductName);
  config.executable_name = std::string(kExecutableName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);

  // A folder, not an address: pages come from the embedded assets under the
  // shell's local origin.
  config.frontend_dir.kind = kerangka::FrontendDist::Kind::Directory;
  config.frontend_dir.value = "../web";

  config.bundle_active = true;
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  // Not the fixed-runtime mode, so start-up leaves the WebView2 loader to
  // find the runtime installed on the machine.
  config.webview_install_mode.kind = kerangka::WebviewInstallMode::Kind::DownloadBootstrapper;
  config.webview_install_mode.silent = true;

  config.asset_csp_modification.mode = kerangka::CspModification::Mode::On;
  return config;
}

}  // namespace veltaro
