#include "create_context.hpp"

#include <utility>

#include "access_table.hpp"
#include "app_config.hpp"
#include "embedded_icons.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/semver.hpp"
#include "product.hpp"

namespace veltaro {

namespace {

kerangka::PackageInfo package_info() {
  auto version = kerangka::parse_version(kVersion);
  // The version is a build-time constant; a text that does not parse is a
  // build error, so this never happens in a released program.
  if (!version) {
    kerangka::platform::fatal("invalid package version \"" + std::string(kVersion) + "\": " + version.error().message);
  }
  return kerangka::PackageInfo{
      .name = std::string(kProductName),
      .version = std::move(version).value(),
      .authors = "Tamberlo",
      .description = "Veltaro PRO Online - aplikasi desktop Windows",
      .package_name = "veltaro-online",
  };
}

}  // namespace

kerangka::AppContext create_context(kerangka::AssetTable assets) {
  kerangka::AppContext context;
  context.config = app_config();
  context.assets = kerangka::AssetProvider(std::move(assets));
  // The executable's icon resource on Windows, the embedded icon set elsewhere;
  // absent when it cannot be had.
  context.default_window_icon = kerangka::platform::load_window_icon(embedded_icons());
  context.package_info = package_info();
  context.access_table = build_access_table();
  context.isolation_pattern = kerangka::IsolationPattern{};
  return context;
}

}  // namespace veltaro
