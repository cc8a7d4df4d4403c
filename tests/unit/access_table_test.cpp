/*
 * Tests the program's command access table and the kerangka routines that read it. A single table
 * from build_access_table is built once per suite in ProgramTable and only read by the fixture
 * tests, which check its shape (92 commands, three grants each), that its keys are exactly what
 * the core default permission set resolves to, and how resolve_access and has_access admit or
 * refuse a command by name, window label and request origin. Small hand-built tables cover denial,
 * webview patterns and grant order, which the program's table does not use. The last part checks
 * how LocalOriginRules sorts URLs into local and remote origins.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access_table.hpp"
#include "kerangka/access_table.hpp"
#include "kerangka/local_origin.hpp"
#include "permission_catalogue.hpp"
#include "product.hpp"

namespace {

using kerangka::AccessTable;
using kerangka::CommandGrant;
using kerangka::RequestOrigin;

// The two patterns are the grant sources the table must carry; the two page addresses have no
// trailing slash, so cases build request URLs by appending paths, ports or host suffixes to them.
const std::string kPrimaryPattern = "https://" + std::string(veltaro::kPrimaryHost) + "/*";
const std::string kAlternatePattern = "https://" + std::string(veltaro::kAlternateHost) + "/*";
const std::string kPrimaryPage = "https://" + std::string(veltaro::kPrimaryHost);
const std::string kAlternatePage = "https://" + std::string(veltaro::kAlternateHost);

// Building the table compiles every pattern, so it is done once for the whole suite and shared;
// tests only read table_ and never change it.
class ProgramTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table_ = new AccessTable(veltaro::build_access_table()); }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
  static AccessTable* table_;
};

AccessTable* ProgramTable::table_ = nullptr;

// Grants come in a fixed order per command: local first, then the primary host pattern, then the
// alternate one. Every grant names exactly one window pattern and no webview pattern or scope, so
// the total is 92 × 3 = 276.
TEST_F(ProgramTable, NinetyTwoCommandsWithThreeGrantsEach) {
  EXPECT_EQ(table_->allowed_commands.size(), 92u);
  std::size_t grants = 0;
  for (const auto& [key, list] : table_->allowed_commands) {
    ASSERT_EQ(list.size(), 3u) << key;
    grants += list.size();
    EXPECT_TRUE(list[0].origin.is_local()) << key;
    ASSERT_NE(list[1].origin.remote(), nullptr) << key;
    ASSERT_NE(list[2].origin.remote(), nullptr) << key;
    EXPECT_EQ(list[1].origin.remote()->source, kPrimaryPattern);
    EXPECT_EQ(list[2].origin.remote()->source, kAlternatePattern);
    for (const CommandGrant& g : list) {
      ASSERT_EQ(g.window_patterns.size(), 1u) << key;
      EXPECT_EQ(g.window_patterns.front().source(), "utama");
      EXPECT_TRUE(g.webview_patterns.empty()) << key;
      EXPECT_FALSE(g.scope_id.has_value()) << key;
    }
  }
  EXPECT_EQ(grants, 276u);
}

// Distinct addresses count distinct compiled objects: 92 commands × 2 remote grants give 184
// remote patterns, and all 276 window patterns are separate, so no grant shares a compiled pattern
// with another grant.
TEST_F(ProgramTable, EveryPatternIsCompiledOnItsOwn) {
  std::set<const void*> remote_patterns;
  std::set<const void*> window_patterns;
  for (const auto& [key, list] : table_->allowed_commands) {
    for (const CommandGrant& g : list) {
      if (auto* r = g.origin.remote()) remote_patterns.insert(r->pattern.get());
      window_patterns.insert(&g.window_patterns.front());
    }
  }
  EXPECT_EQ(remote_patterns.size(), 184u);
  EXPECT_EQ(window_patterns.size(), 276u);
}

TEST_F(ProgramTable, NothingDeniedNoScopesOwnCommandsByOrigin) {
  EXPECT_TRUE(table_->denied_commands.empty());
  EXPECT_TRUE(table_->command_scopes.empty());
  EXPECT_TRUE(table_->global_scopes.empty());
  EXPECT_TRUE(table_->command_scope_cache.empty());
  EXPECT_TRUE(table_->global_scope_cache.empty());
  EXPECT_FALSE(table_->check_app_commands);
  // Ten manifests are loaded even though no scope or denial comes from them.
  EXPECT_EQ(table_->permission_catalogue.manifests.size(), 10u);
}

// allowed_commands is an ordered map, so begin and rbegin give the byte-wise first and last keys.
// Window commands for full screen, closing and toggling maximize must be absent, and every key
// starts with "plugin:".
TEST_F(ProgramTable, KeysInByteOrder) {
  ASSERT_FALSE(table_->allowed_commands.empty());
  EXPECT_EQ(table_->allowed_commands.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table_->allowed_commands.rbegin()->first, "plugin:window|title");
  EXPECT_TRUE(table_->allowed_commands.count("plugin:app|kerangka_version"));
  EXPECT_TRUE(table_->allowed_commands.count("plugin:tray|new"));
  EXPECT_FALSE(table_->allowed_commands.count("plugin:window|set_fullscreen"));
  EXPECT_FALSE(table_->allowed_commands.count("plugin:window|close"));
  EXPECT_FALSE(table_->allowed_commands.count("plugin:window|toggle_maximize"));
  for (const auto& [key, list] : table_->allowed_commands) EXPECT_EQ(key.rfind("plugin:", 0), 0u) << key;
}

// Following the core default set through each module default set to its
// allow permissions reaches exactly the table's keys, and no deny permission.
TEST_F(ProgramTable, KeysAreTheCoreDefaultSetResolved) {
  // Each reference in the core default set has two colons; the text between them names the module,
  // whose manifest is looked up as "core:" plus that name, and only its "default" set may be
  // referenced.
  const auto& manifests = table_->permission_catalogue.manifests;
  std::set<std::string> resolved;
  for (const std::string& set_ref : manifests.at("core").default_set->permissions) {
    const std::size_t first = set_ref.find(':');
    const std::size_t second = set_ref.find(':', first + 1);
    ASSERT_NE(second, std::string::npos) << set_ref;
    const std::string module = set_ref.substr(first + 1, second - first - 1);
    ASSERT_EQ(set_ref.substr(second + 1), "default");
    const auto& manifest = manifests.at("core:" + module);
    for (const std::string& id : manifest.default_set->permissions) {
      const auto& permission = manifest.permissions.at(id);
      EXPECT_TRUE(permission.commands_denied.empty()) << id;
      for (const std::string& command : permission.commands_allowed) {
        // Built in the same "plugin:module|command" form as the table keys, so the two sets
        // compare directly.
        resolved.insert("plugin:" + module + "|" + command);
      }
    }
  }
  std::set<std::string> keys;
  for (const auto& [key, list] : table_->allowed_commands) keys.insert(key);
  // The resolution must reach 92 distinct commands and no other, matching the table key for key.
  EXPECT_EQ(resolved.size(), 92u);
  EXPECT_EQ(resolved, keys);
}

// ---- resolve_access --------------------------------------------------------------

struct AccessCase {
  const char* command;
  const char* window;
  // A remote origin is given as the full request URL, not as a pattern.
  std::optional<std::string> origin;  // nothing: the local origin
  // The expected number of matching grants; a count above zero also means the command is admitted.
  std::size_t grants;                 // 0: refused
};

// Inheriting ProgramTable gives the parameterized cases the same shared table.
class Resolve : public ProgramTable, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(Resolve, AsExpected) {
  const AccessCase& c = GetParam();
  const RequestOrigin origin = c.origin ? RequestOrigin::remote(*c.origin) : RequestOrigin::local();
  // The window label is passed as both the window and the webview label.
  auto result = kerangka::resolve_access(*table_, c.command, c.window, c.window, origin);
  EXPECT_EQ(result.has_value(), c.grants > 0) << c.command << " from " << c.origin.value_or("local");
  if (result) {
    EXPECT_EQ(result->size(), c.grants);
  }
  // has_access must agree with whether resolve_access found any grant.
  EXPECT_EQ(kerangka::has_access(*table_, c.command, c.window, c.window, origin), c.grants > 0);
}

const auto kLocal = std::nullopt;

// Admitted: https on the exact host, with or without path, query, fragment or the explicit port
// 443. Refused: http, a subdomain, another port, a host that only starts with the expected one, a
// websocket scheme, unparsable or empty text. Labels and command names compare exactly and with
// case, so "Utama", "utamaa" or "plugin:app|VERSION" fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resolve,
    ::testing::Values(
        AccessCase{"plugin:app|version", "utama", kLocal, 1},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage + "/", 1},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage + "/rapor/nilai.php?kelas=4&smt=2#akhir", 1},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage, 1},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage + ":443/x", 1},
        AccessCase{"plugin:window|title", "utama", kAlternatePage + "/a/b/c?d#e", 1},
        AccessCase{"plugin:tray|set_tooltip", "utama", kAlternatePage + "/", 1},
        // Origins that are not admitted.
        AccessCase{"plugin:app|version", "utama", "http://" + std::string(veltaro::kPrimaryHost) + "/", 0},
        AccessCase{"plugin:app|version", "utama", "https://www." + std::string(veltaro::kPrimaryHost) + "/", 0},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage + ":8443/", 0},
        AccessCase{"plugin:app|version", "utama", "https://evil.example/", 0},
        AccessCase{"plugin:app|version", "utama", kPrimaryPage + ".evil.example/", 0},
        AccessCase{"plugin:app|version", "utama", "wss://" + std::string(veltaro::kPrimaryHost) + "/", 0},
        AccessCase{"plugin:app|version", "utama", "not an address", 0},
        AccessCase{"plugin:app|version", "utama", "", 0},
        // Window labels that differ from the main window's.
        AccessCase{"plugin:app|version", "Utama", kLocal, 0}, AccessCase{"plugin:app|version", "UTAMA", kLocal, 0},
        AccessCase{"plugin:app|version", "utam", kLocal, 0}, AccessCase{"plugin:app|version", "utamaa", kLocal, 0},
        AccessCase{"plugin:app|version", "", kPrimaryPage + "/", 0},
        // Commands the table does not list.
        AccessCase{"plugin:window|set_fullscreen", "utama", kLocal, 0},
        AccessCase{"plugin:window|close", "utama", kLocal, 0},
        AccessCase{"plugin:app|exit", "utama", kLocal, 0}, AccessCase{"plugin:nothing|at_all", "utama", kLocal, 0},
        AccessCase{"plugin:app|VERSION", "utama", kLocal, 0}, AccessCase{"alih_layar_penuh", "utama", kLocal, 0},
        AccessCase{"", "utama", kLocal, 0}));

// Entry [1] is the primary host grant. The result holds copies of the grants, yet their compiled
// remote pattern is the same object as the table's, so resolving does not compile patterns again.
TEST_F(ProgramTable, ResolvedGrantsAreCopiesSharingThePattern) {
  auto result = kerangka::resolve_access(*table_, "plugin:app|name", "utama", "utama",
                                         RequestOrigin::remote(kPrimaryPage + "/"));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 1u);
  const auto& in_table = table_->allowed_commands.at("plugin:app|name")[1];
  ASSERT_NE(result->front().origin.remote(), nullptr);
  EXPECT_EQ(result->front().origin.remote()->pattern.get(), in_table.origin.remote()->pattern.get());
  EXPECT_EQ(result->front().origin.remote()->source, kPrimaryPattern);
}

// The question is only whether any grant names the origin, whatever the command: local and URLs
// under either host pass, while the wrong scheme, another port, another host or unparsable text
// fail.
TEST_F(ProgramTable, OwnCommandOrigins) {
  EXPECT_TRUE(kerangka::origin_named_by_table(*table_, RequestOrigin::local()));
  EXPECT_TRUE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote(kPrimaryPage + "/x?y#z")));
  EXPECT_TRUE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote(kAlternatePage + "/")));
  EXPECT_FALSE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote("http://" +
                                                                                std::string(veltaro::kPrimaryHost))));
  EXPECT_FALSE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote(kPrimaryPage + ":1/")));
  EXPECT_FALSE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote("https://evil.example/")));
  EXPECT_FALSE(kerangka::origin_named_by_table(*table_, RequestOrigin::remote("garbage")));
}

// ---- Small tables for the rules the program's table does not exercise -------------

kerangka::CommandGrant make_grant(kerangka::GrantOrigin origin, std::vector<std::string> windows,
                                  std::vector<std::string> webviews) {
  // Each label is compiled as a window pattern; webview labels use the same compiler.
  kerangka::CommandGrant g;
  g.origin = std::move(origin);
  for (const auto& w : windows) g.window_patterns.push_back(kerangka::compile_window_pattern(w).value());
  for (const auto& w : webviews) g.webview_patterns.push_back(kerangka::compile_window_pattern(w).value());
  return g;
}

kerangka::GrantOrigin local_origin() { return kerangka::GrantOrigin{kerangka::GrantOrigin::Local{}}; }

// The denial's window pattern "nobody" does not match "main", yet the local request is still
// refused, so a denial for the request's origin wins without looking at labels. Clearing the
// denials lets the same request through.
TEST(AccessRules, DenialWinsWhateverTheLabels) {
  AccessTable table;
  std::vector<CommandGrant> allow;
  allow.push_back(make_grant(local_origin(), {"*"}, {}));
  table.allowed_commands.emplace("plugin:x|y", std::move(allow));
  std::vector<CommandGrant> deny;
  deny.push_back(make_grant(local_origin(), {"nobody"}, {}));
  table.denied_commands.emplace("plugin:x|y", std::move(deny));
  EXPECT_FALSE(kerangka::resolve_access(table, "plugin:x|y", "main", "main", RequestOrigin::local()).has_value());
  // A denial under another origin does not apply.
  EXPECT_FALSE(
      kerangka::resolve_access(table, "plugin:x|y", "main", "main", RequestOrigin::remote("https://h/")).has_value());
  table.denied_commands.clear();
  EXPECT_TRUE(kerangka::resolve_access(table, "plugin:x|y", "main", "main", RequestOrigin::local()).has_value());
}

// A grant matches when the window label fits a window pattern or the webview label fits a webview
// pattern. "?" stands for one character, so "view-ab" fails, and "Win-1" fails because matching
// keeps case.
TEST(AccessRules, WebviewPatternOrWindowPattern) {
  AccessTable table;
  std::vector<CommandGrant> grants;
  grants.push_back(make_grant(local_origin(), {"win-*"}, {"view-?"}));
  table.allowed_commands.emplace("plugin:x|y", std::move(grants));
  auto check = [&](const char* window, const char* webview) {
    return kerangka::has_access(table, "plugin:x|y", window, webview, RequestOrigin::local());
  };
  EXPECT_TRUE(check("win-1", "other"));
  EXPECT_TRUE(check("other", "view-a"));
  EXPECT_FALSE(check("other", "view-ab"));
  EXPECT_FALSE(check("Win-1", "other"));
}

// The request URL matches both remote grants; the local grant between them is skipped, and the two
// matches come back in table order.
TEST(AccessRules, GrantsKeepTableOrder) {
  AccessTable table;
  std::vector<CommandGrant> grants;
  grants.push_back(make_grant(kerangka::compile_remote_pattern("https://*.example/*").value(), {"a"}, {}));
  grants.push_back(make_grant(local_origin(), {"a"}, {}));
  grants.push_back(make_grant(kerangka::compile_remote_pattern("https://x.example/*").value(), {"a"}, {}));
  table.allowed_commands.emplace("plugin:x|y", std::move(grants));
  auto result = kerangka::resolve_access(table, "plugin:x|y", "a", "a", RequestOrigin::remote("https://x.example/"));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ(result->at(0).origin.remote()->source, "https://*.example/*");
  EXPECT_EQ(result->at(1).origin.remote()->source, "https://x.example/*");
}

// A path segment in the ":id" form is rejected with a message that mentions named groups, and an
// unclosed bracket is not a valid window pattern.
TEST(AccessRules, RemotePatternErrorsAreReported) {
  auto bad = kerangka::compile_remote_pattern("https://h/:id");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("named groups"), std::string::npos);
  EXPECT_FALSE(kerangka::compile_window_pattern("[utama").ok());
}

// After the move the new table keeps all 92 commands and still admits a local request.
TEST(AccessRules, TableMoves) {
  AccessTable table = veltaro::build_access_table();
  AccessTable moved = std::move(table);
  EXPECT_EQ(moved.allowed_commands.size(), 92u);
  EXPECT_TRUE(kerangka::has_access(moved, "plugin:app|name", "utama", "utama", RequestOrigin::local()));
}

// ---- Classifying origins -------------------------------------------------------------

struct OriginCase {
  const char* url;
  bool local;
};

// For the custom scheme, the scheme compares without case and the hosts "localhost" and
// "kerangka.localhost" are local. Other subdomains, longer hosts, http, file, about:blank, empty
// text and "kerangka:localhost" without "//" are remote, and a remote origin keeps the URL
// unchanged.
class LinuxOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(LinuxOrigin, Classified) {
  const kerangka::LocalOriginRules rules("kerangka://localhost", "kerangka://localhost", {"kerangka"});
  const RequestOrigin origin = rules.classify(GetParam().url);
  EXPECT_EQ(origin.is_local(), GetParam().local) << GetParam().url;
  if (!origin.is_local()) {
    EXPECT_EQ(origin.remote()->url, GetParam().url);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxOrigin,
                         ::testing::Values(OriginCase{"kerangka://localhost", true},
                                           OriginCase{"kerangka://localhost/", true},
                                           OriginCase{"kerangka://localhost/index.html?x#y", true},
                                           OriginCase{"KERANGKA://localhost/", true},
                                           OriginCase{"kerangka://kerangka.localhost/", true},
                                           OriginCase{"kerangka://other.localhost/", false},
                                           OriginCase{"kerangka://localhost.evil/", false},
                                           OriginCase{"http://localhost/", false},
                                           OriginCase{"http://kerangka.localhost/", false},
                                           OriginCase{"https://online.veltaro.id/", false},
                                           OriginCase{"file:///index.html", false},
                                           OriginCase{"about:blank", false}, OriginCase{"", false},
                                           OriginCase{"kerangka:localhost", false}));

// For the http form, http and https both count as local, the host compares without case and any
// port is accepted; a websocket scheme, another subdomain, a longer host or bare localhost do not.
class WindowsOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(WindowsOrigin, Classified) {
  const kerangka::LocalOriginRules rules("http://kerangka.localhost", "http://kerangka.localhost", {"kerangka"});
  EXPECT_EQ(rules.classify(GetParam().url).is_local(), GetParam().local) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsOrigin,
                         ::testing::Values(OriginCase{"http://kerangka.localhost", true},
                                           OriginCase{"http://kerangka.localhost/index.html", true},
                                           OriginCase{"https://kerangka.localhost/", true},
                                           OriginCase{"http://KERANGKA.localhost:8080/", true},
                                           OriginCase{"ws://kerangka.localhost/", false},
                                           OriginCase{"http://other.localhost/", false},
                                           OriginCase{"http://kerangka.localhost.evil.example/", false},
                                           OriginCase{"http://localhost/", false},
                                           OriginCase{"https://online.veltaro.id/", false}));

// A URL is local when it keeps the start address's scheme, host and port and lies under its
// directory "/ui/"; a different path, a missing port or http instead of https is remote.
TEST(LocalOrigin, UnderTheStartAddress) {
  const kerangka::LocalOriginRules rules("kerangka://localhost", "https://app.example:8443/ui/index.html", {});
  EXPECT_TRUE(rules.classify("https://app.example:8443/ui/page.html").is_local());
  EXPECT_TRUE(rules.classify("https://app.example:8443/ui/").is_local());
  EXPECT_FALSE(rules.classify("https://app.example:8443/other/").is_local());
  EXPECT_FALSE(rules.classify("https://app.example/ui/").is_local());
  EXPECT_FALSE(rules.classify("http://app.example:8443/ui/").is_local());
}

// The rules are built from the origin the engine reports, in either form, and accept it both with
// and without a path.
TEST(LocalOrigin, ShellRulesUseTheOriginTheEngineReports) {
  for (const std::string origin : {"kerangka://localhost", "http://kerangka.localhost"}) {
    const kerangka::LocalOriginRules rules = kerangka::shell_local_origin_rules(origin);
    EXPECT_TRUE(rules.classify(origin + "/index.html").is_local()) << origin;
    EXPECT_TRUE(rules.classify(origin).is_local()) << origin;
    EXPECT_FALSE(rules.classify("https://online.veltaro.id/").is_local()) << origin;
  }
}

}  // namespace
