/*
 * Checks the AppContext that create_context builds from the embedded asset table: identity,
 * front-end and packaging settings, members left at their defaults, package information, the
 * default window icon and the asset provider. One context is built for the whole suite in
 * SetUpTestSuite and deleted in TearDownTestSuite. Every test reads it through ctx(), which hands
 * out a const reference, so no test can change what the next one sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_config.hpp"
#include "create_context.hpp"
#include "embedded_assets.hpp"
#include "kerangka/context.hpp"

namespace {

// The context lives behind a static raw pointer shared by every test of the suite, so ctx() is
// only valid between SetUpTestSuite and TearDownTestSuite, and a failure while building it leaves
// the pointer null for all of them.
class Context : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new kerangka::AppContext(veltaro::create_context(veltaro::embedded_asset_table()));
  }
  static void TearDownTestSuite() { delete context_; }
  static const kerangka::AppContext& ctx() { return *context_; }

 private:
  static kerangka::AppContext* context_;
};
kerangka::AppContext* Context::context_ = nullptr;

TEST_F(Context, IdentityIsTheProducts) {
  // The identifier is compared exactly because the names derived from it use it byte for byte.
  const kerangka::AppConfig& c = ctx().config;
  EXPECT_EQ(c.product_name, "Veltaro PRO Online");
  EXPECT_EQ(c.executable_name, "VeltaroOnline");
  EXPECT_EQ(c.version, "1.0.0");
  // Names derived from it (single-instance objects, data folder) use it
  // byte for byte.
  EXPECT_EQ(c.identifier, "id.corvenabelvanis.veltaro.online");
}

TEST_F(Context, FrontEndAndPackaging) {
  const kerangka::AppConfig& c = ctx().config;
  EXPECT_EQ(c.frontend_dir.kind, kerangka::FrontendDist::Kind::Directory);
  EXPECT_EQ(c.frontend_dir.value, "../web");
  EXPECT_TRUE(c.frontend_dir.files.empty());
  EXPECT_TRUE(c.bundle_active);
  // Vector equality is order-sensitive, so the icon files must appear in exactly this order, not
  // merely be present.
  EXPECT_EQ(c.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.ico"}));
  // The webview runtime is to be fetched through a downloaded bootstrapper, run silently, and a
  // fixed runtime path only makes sense for the fixed-runtime mode, so it stays empty here.
  EXPECT_EQ(c.webview_install_mode.kind, kerangka::WebviewInstallMode::Kind::DownloadBootstrapper);
  EXPECT_TRUE(c.webview_install_mode.silent);
  EXPECT_TRUE(c.webview_install_mode.fixed_runtime_path.empty());
}

TEST_F(Context, EverythingElseIsAtTheDefault) {
  const kerangka::AppConfig& c = ctx().config;
  // Lists each member expected to keep its default. Note that the asset CSP modification defaults
  // to On, with no extra directives, while the asset protocol defaults to off with empty allow and
  // deny scopes.
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.tray_icon.has_value());
  EXPECT_FALSE(c.global_script_interface);
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_FALSE(c.dev_csp.has_value());
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_EQ(c.asset_csp_modification.mode, kerangka::CspModification::Mode::On);
  EXPECT_TRUE(c.asset_csp_modification.directives.empty());
  EXPECT_FALSE(c.asset_protocol_enabled);
  EXPECT_TRUE(c.asset_protocol_scope.allow.empty());
  EXPECT_TRUE(c.asset_protocol_scope.deny.empty());
  EXPECT_EQ(c.isolation.kind, kerangka::IsolationConfig::Kind::Plain);
  EXPECT_TRUE(c.capabilities.empty());
  EXPECT_FALSE(c.security_headers.has_value());
  EXPECT_TRUE(c.module_settings.empty());
}

TEST_F(Context, PackageInformation) {
  const kerangka::PackageInfo& p = ctx().package_info;
  EXPECT_EQ(p.name, "Veltaro PRO Online");
  // Both the package information and the configuration carry the product name, and this check
  // keeps the two sources from drifting apart.
  EXPECT_EQ(p.name, ctx().config.product_name);
  EXPECT_EQ(p.version, (kerangka::Version{1, 0, 0, {}, {}}));
  EXPECT_TRUE(p.version.pre.empty());
  EXPECT_TRUE(p.version.build.empty());
  // An equal version must compare equal under precedence, and to_string must leave out the empty
  // pre-release and build parts, giving "1.0.0".
  EXPECT_EQ(p.version.precedence(kerangka::Version{1, 0, 0, {}, {}}), std::strong_ordering::equal);
  EXPECT_EQ(p.version.to_string(), "1.0.0");
  EXPECT_EQ(p.authors, "Tamberlo");
  EXPECT_EQ(p.description, "Veltaro PRO Online - aplikasi desktop Windows");
  EXPECT_EQ(p.package_name, "veltaro-online");
}

TEST_F(Context, AbsentMembersAreAbsent) {
  EXPECT_FALSE(ctx().app_icon.has_value());
  EXPECT_FALSE(ctx().module_global_scripts.has_value());
  EXPECT_EQ(ctx().isolation_pattern.kind, kerangka::IsolationPattern::Kind::Plain);
}

// On Linux the default window icon is the embedded set's large-icon image.
TEST_F(Context, TheDefaultWindowIconIsTheLargeIconOfTheSet) {
  ASSERT_TRUE(ctx().default_window_icon.has_value());
  const kerangka::RgbaImage& icon = *ctx().default_window_icon;
  EXPECT_EQ(icon.width, 48u);
  EXPECT_EQ(icon.height, 48u);
  // Pixels are RGBA with four bytes each, so 48 by 48 gives 9216 bytes. Byte 3 is the alpha of the
  // corner pixel (0,0), and (24*48+24)*4+3 = 4707 is the alpha of the centre pixel (24,24).
  ASSERT_EQ(icon.pixels.size(), 48u * 48u * 4u);
  // The badge is round: its corner is transparent, its centre opaque.
  EXPECT_EQ(icon.pixels[3], 0);
  EXPECT_EQ(icon.pixels[(24 * 48 + 24) * 4 + 3], 255);
}

TEST_F(Context, TheAssetTableIsMovedIntoTheProvider) {
  // The provider must hold exactly the two table entries, in this order, and each must also be
  // reachable by path through get_asset. No CSP hashes were recorded for /index.html.
  auto entries = ctx().assets.iterate();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_EQ(entries[1].first, "/logo.png");
  EXPECT_TRUE(ctx().assets.get_asset("/index.html").has_value());
  EXPECT_TRUE(ctx().assets.get_asset("/logo.png").has_value());
  EXPECT_TRUE(ctx().assets.csp_hashes("/index.html").empty());
}

}  // namespace
