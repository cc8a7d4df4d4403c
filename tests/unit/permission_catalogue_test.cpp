/*
 * Checks the permission catalogue that veltaro::build_permission_catalogue produces. One fixture
 * builds the catalogue once per suite, and each test reads its manifests by key. The tests pin the
 * manifest keys and their iteration order, the permission count of each module, and the allow/deny
 * naming rule that ties each permission identifier to exactly one command. They also pin the
 * contents and order of each default set. The last test skips the catalogue and checks the raw
 * tables from veltaro::module_permissions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kerangka/permission_catalogue.hpp"
#include "permission_catalogue.hpp"

namespace {

using kerangka::Permission;
using kerangka::PermissionCatalogue;
using kerangka::PermissionManifest;

class Catalogue : public ::testing::Test {
 protected:
  // Built once for the whole suite and shared by every TEST_F below, so no test may change the
  // catalogue.
  static void SetUpTestSuite() { catalogue_ = new PermissionCatalogue(veltaro::build_permission_catalogue()); }
  // Nulling the pointer after delete means a repeated suite run starts again from a fresh build
  // instead of reading freed memory.
  static void TearDownTestSuite() {
    delete catalogue_;
    catalogue_ = nullptr;
  }
  // at() throws std::out_of_range on an unknown key, and gtest reports that as a failure of the
  // calling test.
  static const PermissionManifest& manifest(const std::string& key) { return catalogue_->manifests.at(key); }
  static PermissionCatalogue* catalogue_;
};

// The static member starts as null and only points at a catalogue between SetUpTestSuite and
// TearDownTestSuite.
PermissionCatalogue* Catalogue::catalogue_ = nullptr;

TEST_F(Catalogue, TenManifestsInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, m] : catalogue_->manifests) keys.push_back(key);
  // "core" sorts first because it is a prefix of every other key. The nine module keys then follow
  // in ascending byte order.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window"}));
}

// The core manifest has no permissions of its own. Its default set only refers to each module's
// default set by its full name.
TEST_F(Catalogue, CoreManifestGathersTheModuleDefaultSets) {
  const PermissionManifest& core = manifest("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.permission_sets.empty());
  EXPECT_FALSE(core.extra.has_value());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->description, "");
  // This order is not alphabetical (path comes first, tray last), so it is fixed by the builder
  // and not by any sorting.
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(Catalogue, PermissionCountsPerModule) {
  // The counts sum to 32+8+10+44+16+2+24+36+158 = 330. Each count is even because every command
  // gets both an allow and a deny permission, so core:window's 158 stands for 79 commands.
  const std::map<std::string, std::size_t> expected = {
      {"core:app", 32},       {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},   {"core:path", 16},
      {"core:resources", 2},  {"core:tray", 24}, {"core:webview", 36}, {"core:window", 158}};
  // Only the nine module keys are summed. "core" has no permissions and is left out of the map.
  std::size_t total = 0;
  for (const auto& [key, count] : expected) {
    EXPECT_EQ(manifest(key).permissions.size(), count) << key;
    total += manifest(key).permissions.size();
  }
  EXPECT_EQ(total, 330u);
}

// For each manifest, the loop collects the commands named by allow- and by deny- permissions
// separately so the two sets can be compared at the end.
TEST_F(Catalogue, EveryPermissionFollowsTheNamingRule) {
  for (const auto& [key, m] : catalogue_->manifests) {
    std::set<std::string> allowed_commands, denied_commands;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      // Identifiers use hyphens only. Underscores belong to command names.
      EXPECT_EQ(id.find('_'), std::string::npos) << id;
      // rfind with position 0 can only match at the start, so this is a starts-with test.
      const bool allow = id.rfind("allow-", 0) == 0;
      const bool deny = id.rfind("deny-", 0) == 0;
      // Exactly one of the two prefixes must be present. An identifier with neither prefix, or
      // with both, stops this manifest's check.
      ASSERT_TRUE(allow != deny) << id;
      const std::vector<std::string>& own = allow ? p.commands_allowed : p.commands_denied;
      const std::vector<std::string>& other = allow ? p.commands_denied : p.commands_allowed;
      // An allow- permission lists one allowed command and no denied ones, and a deny- permission
      // the reverse.
      ASSERT_EQ(own.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      std::string hyphenated = own.front();
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      // For example, the command set_as_windows_menu_for_nsapp must give
      // allow-set-as-windows-menu-for-nsapp, with every underscore turned into a hyphen.
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated);
      (allow ? allowed_commands : denied_commands).insert(own.front());
    }
    // No permission without its twin.
    EXPECT_EQ(allowed_commands, denied_commands) << key;
  }
}

TEST_F(Catalogue, EveryUnderscoreIsHyphenated) {
  const auto& menu = manifest("core:menu").permissions;
  // count returns 0 or 1, which ASSERT_TRUE reads as a bool.
  ASSERT_TRUE(menu.count("allow-set-as-windows-menu-for-nsapp"));
  ASSERT_TRUE(menu.count("deny-set-as-windows-menu-for-nsapp"));
  EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").commands_allowed,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(menu.at("deny-set-as-windows-menu-for-nsapp").commands_denied,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
}

TEST_F(Catalogue, ShellVersionQueryHasBothPermissions) {
  const auto& app = manifest("core:app").permissions;
  // The command kerangka_version gets the same treatment as every other command: allow- and deny-
  // identifiers with the underscore hyphenated.
  ASSERT_TRUE(app.count("allow-kerangka-version"));
  ASSERT_TRUE(app.count("deny-kerangka-version"));
  EXPECT_EQ(app.at("allow-kerangka-version").commands_allowed, std::vector<std::string>{"kerangka_version"});
}

TEST_F(Catalogue, AllowPermissionsComeBeforeDenyPermissions) {
  for (const auto& [key, m] : catalogue_->manifests) {
    bool seen_deny = false;
    for (const auto& [id, p] : m.permissions) {
      const bool deny = id.rfind("deny-", 0) == 0;
      // seen_deny latches once the first deny- identifier appears, so any allow- identifier met
      // after it fails.
      EXPECT_FALSE(seen_deny && !deny) << key << ": " << id << " after a deny permission";
      seen_deny = seen_deny || deny;
    }
  }
}

TEST_F(Catalogue, NoOptionalFieldIsSetAndEveryNumberIsZero) {
  for (const auto& [key, m] : catalogue_->manifests) {
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    EXPECT_FALSE(m.extra.has_value()) << key;
    ASSERT_TRUE(m.default_set.has_value()) << key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    for (const auto& [id, p] : m.permissions) {
      EXPECT_FALSE(p.description.has_value()) << id;
      EXPECT_FALSE(p.allowed_values.has_value()) << id;
      EXPECT_FALSE(p.denied_values.has_value()) << id;
      EXPECT_FALSE(p.codes.has_value()) << id;
      // Every permission carries number 0 and none of the optional fields.
      EXPECT_EQ(p.number, 0u) << id;
    }
  }
}

TEST_F(Catalogue, DefaultSetsHoldOnlyAllowPermissionsOfTheirManifest) {
  std::size_t total = 0;
  for (const auto& [key, m] : catalogue_->manifests) {
    // core is skipped because its default set holds full names like "core:path:default" rather
    // than allow- entries of its own manifest.
    if (key == "core") continue;
    std::set<std::string> seen;
    for (const std::string& entry : m.default_set->permissions) {
      EXPECT_EQ(entry.rfind("allow-", 0), 0u) << key << ": " << entry;
      EXPECT_TRUE(m.permissions.count(entry)) << key << ": " << entry;
      // insert returns false in .second when the entry is already present, which flags a
      // duplicate.
      EXPECT_TRUE(seen.insert(entry).second) << key << ": " << entry << " twice";
    }
    total += m.default_set->permissions.size();
  }
  // The per-module sizes checked further down add up to 8+4+5+22+8+1+12+4+28 = 92.
  EXPECT_EQ(total, 92u);
}

TEST_F(Catalogue, DefaultSetsKeepTheirGivenOrder) {
  const auto& app = manifest("core:app").default_set->permissions;
  ASSERT_EQ(app.size(), 8u);
  EXPECT_EQ(app, (std::vector<std::string>{"allow-version", "allow-name", "allow-kerangka-version",
                                            "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                            "allow-remove-listener", "allow-supports-multiple-windows"}));
  const auto& path = manifest("core:path").default_set->permissions;
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), "allow-resolve-directory");
  // An unsorted path default set shows the builder keeps the order it was given instead of
  // sorting.
  EXPECT_FALSE(std::is_sorted(path.begin(), path.end()));
  const auto& window = manifest("core:window").default_set->permissions;
  ASSERT_EQ(window.size(), 28u);
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
}

TEST_F(Catalogue, DefaultSetSizesAndWhatTheyLeaveOut) {
  const std::map<std::string, std::size_t> sizes = {{"core:app", 8},   {"core:event", 4},     {"core:image", 5},
                                                    {"core:menu", 22}, {"core:path", 8},      {"core:resources", 1},
                                                    {"core:tray", 12}, {"core:webview", 4},   {"core:window", 28}};
  for (const auto& [key, size] : sizes) EXPECT_EQ(manifest(key).default_set->permissions.size(), size) << key;

  const auto& window = manifest("core:window").default_set->permissions;
  auto holds = [&](const char* id) { return std::find(window.begin(), window.end(), id) != window.end(); };
  EXPECT_TRUE(holds("allow-internal-toggle-maximize"));
  EXPECT_FALSE(holds("allow-toggle-maximize"));
  EXPECT_FALSE(holds("allow-set-fullscreen"));
  EXPECT_FALSE(holds("allow-close"));
  // No entry of the window default set may start with allow-set-, so none of the set-* commands
  // are allowed by default.
  for (const std::string& id : window) EXPECT_NE(id.rfind("allow-set-", 0), 0u) << id;
}

TEST(CatalogueTables, ModuleTablesAreConsistent) {
  // Every default-set entry names a command of its module, and each module's
  // command list is strictly ordered (one entry per command).
  for (const veltaro::ModulePermissions& m : veltaro::module_permissions()) {
    // Sorted with no equal neighbours means the list is strictly increasing. binary_search below
    // relies on that order.
    EXPECT_TRUE(std::is_sorted(m.commands.begin(), m.commands.end())) << m.module;
    EXPECT_EQ(std::adjacent_find(m.commands.begin(), m.commands.end()), m.commands.end()) << m.module;
    for (std::string_view c : m.default_set) {
      EXPECT_TRUE(std::binary_search(m.commands.begin(), m.commands.end(), c)) << m.module << "|" << c;
    }
  }
  // Nine modules, matching the nine entries in the core manifest's default set.
  EXPECT_EQ(veltaro::core_default_modules().size(), 9u);
}

}  // namespace
