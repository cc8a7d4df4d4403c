/*
 * Drives kerangka::Gate::dispatch with requests built by hand and checks the one answer each
 * request gets back, or that none came. The fixture builds a headless App and a gate over the
 * product's access table. That gate gets the built-in modules, the channel module and an optional
 * extra module, in that order. Its program dispatcher records each command it sees through
 * current_ and takes only alih_layar_penuh. run_on points current_ at the Outcome of one call for
 * the length of that dispatch, so requests go out strictly one at a time. Answers come in through
 * the CommandReply callback and are collected in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_table.hpp"
#include "create_context.hpp"
#include "kerangka/app.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/gate.hpp"
#include "kerangka/local_origin.hpp"
#include "fake_window.hpp"
#include "product.hpp"

namespace {

using nlohmann::json;
using testing_support::FakeWindow;

// Every gate the fixture builds gets this same key; a request carrying any other key is expected
// to be dropped unanswered.
constexpr std::string_view kKey = "Kx7#v]3Lq.9@aZ!mW2^r";  // 20 characters, as a real key

constexpr std::string_view kLocalOrigin = "kerangka://localhost";
const std::string kLocalPage = std::string(kLocalOrigin) + "/";
// A page URL with a path, a query and a fragment. The gate must admit it on scheme and host alone.
const std::string kPrimaryPage = "https://" + std::string(veltaro::kPrimaryHost) + "/rapor/nilai.php?kelas=4#akhir";
const std::string kAlternatePage = "https://" + std::string(veltaro::kAlternateHost) + "/";
// These three each differ from an admitted origin in one part only: the scheme, an added
// subdomain, or a non-default port. The tests below expect all of them to be refused.
const std::string kPrimaryHttp = "http://" + std::string(veltaro::kPrimaryHost) + "/";
const std::string kPrimarySub = "https://www." + std::string(veltaro::kPrimaryHost) + "/";
const std::string kPrimaryPort = "https://" + std::string(veltaro::kPrimaryHost) + ":8443/";
const std::string kOtherHost = "https://lain.example/";

// A window whose answers the test sets.
std::shared_ptr<FakeWindow> window_named(const std::string& label) {
  // The title set here is what plugin:window|title must resolve to. fail_visible makes every
  // is_visible query fail, which WindowErrorsBecomeRuntimeErrors depends on.
  auto window = std::make_shared<FakeWindow>(label, "Veltaro PRO Online");
  window->fail_visible = true;
  return window;
}

// One call of the reply callback. resolved false means a rejection, and value holds either the
// answer or the error text.
struct Answer {
  bool resolved;
  json value;
};

struct Outcome {
  // What Gate::dispatch returned. False means the request was dropped and got no answer at all.
  bool delivered = false;
  std::vector<Answer> answers;
  std::vector<std::string> handled;  // commands the program's dispatcher saw
};

// A module that records what reaches it and takes only "known".
class RecordingModule : public kerangka::Module {
 public:
  explicit RecordingModule(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Records every command routed here (the part after the module name) before deciding. Returning
  // false leaves the gate to answer with its not-found error.
  bool handle(kerangka::App&, std::string_view command, kerangka::CommandRequest& request) override {
    seen.emplace_back(command);
    if (command != "known") return false;
    request.reply.resolve("ok");
    return true;
  }
  std::vector<std::string> seen;

 private:
  std::string name_;
};

class Gate : public ::testing::Test {
 protected:
  // gate_ is built in the constructor body because make_gate reads members. app_ is declared
  // before gate_, so it is already initialised by then.
  Gate() : app_(kerangka::App::headless(veltaro::create_context(kerangka::AssetTable{}))) {
    gate_ = make_gate(veltaro::build_access_table());
  }

  // A gate over `table` with the shell's modules (and `extra` after them),
  // whose program dispatcher takes only alih_layar_penuh.
  std::unique_ptr<kerangka::Gate> make_gate(kerangka::AccessTable table,
                                            std::unique_ptr<kerangka::Module> extra = nullptr) {
    // Writes through current_, which points at an Outcome only during run_on. So this handler may
    // only be reached from inside run_on. It resolves false for alih_layar_penuh and declines
    // everything else, which leaves the not-found answer to the gate.
    kerangka::CommandHandler handler = [this](kerangka::CommandRequest r) {
      current_->handled.push_back(r.command);
      if (r.command != "alih_layar_penuh") return false;
      r.reply.resolve(false);
      return true;
    };
    auto gate = std::make_unique<kerangka::Gate>(std::string(kKey), std::move(table), handler, kLocalOrigin);
    // Modules are registered in builtin_modules order, then channel, then extra, so extra is
    // always last.
    for (auto& module : kerangka::builtin_modules()) gate->add_module(std::move(module));
    gate->add_module(kerangka::channel_module());
    if (extra) gate->add_module(std::move(extra));
    return gate;
  }

  Outcome run(std::string command, const std::string& origin, const std::string& window = "utama",
              std::string_view key = kKey) {
    return run_on(*gate_, std::move(command), origin, window, key);
  }

  Outcome run_on(kerangka::Gate& gate, std::string command, const std::string& origin,
                 const std::string& window = "utama", std::string_view key = kKey) {
    // Shared because the reply callback holds its own reference. The copy returned below is taken
    // after dispatch has finished.
    auto outcome = std::make_shared<Outcome>();
    current_ = outcome.get();
    kerangka::CommandRequest request;
    request.command = std::move(command);
    // Each request carries a fresh FakeWindow named after the window label, and window-module
    // commands answer from it.
    request.webview = kerangka::WebView(window, kerangka::Window(window_named(window)));
    request.reply = kerangka::CommandReply(
        [outcome](bool resolved, const json& value) { outcome->answers.push_back({resolved, value}); });
    // The meta carries the key, the origin, and the window label twice, matching the webview and
    // window built above.
    kerangka::RequestMeta meta{std::string(key), origin, window, window};
    outcome->delivered = gate.dispatch(app_, meta, std::move(request));
    // Cleared so that current_ never points at an Outcome whose call has ended.
    current_ = nullptr;
    return *outcome;
  }

  kerangka::App app_;
  std::unique_ptr<kerangka::Gate> gate_;
  Outcome* current_ = nullptr;
};

// The text the gate gives when the table refuses a command. The full command name appears in it as
// sent, except that invalid UTF-8 is replaced.
std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// A rejection must still count as delivered and must be the only answer.
void expect_rejected(const Outcome& o, const std::string& text) {
  EXPECT_TRUE(o.delivered);
  ASSERT_EQ(o.answers.size(), 1u);
  EXPECT_FALSE(o.answers[0].resolved);
  EXPECT_EQ(o.answers[0].value, json(text));
}

void expect_resolved(const Outcome& o, const json& value) {
  EXPECT_TRUE(o.delivered);
  ASSERT_EQ(o.answers.size(), 1u);
  EXPECT_TRUE(o.answers[0].resolved) << o.answers[0].value.dump();
  EXPECT_EQ(o.answers[0].value, value);
}

// ---- Module commands ------------------------------------------------------------------

TEST_F(Gate, GrantedFromTheLocalOriginAndBothServiceHosts) {
  // The admitted forms include a bare host with no path and the explicit default port 443, which
  // the gate treats as the same origin as no port.
  for (const std::string& origin : {kLocalPage, kPrimaryPage, kAlternatePage,
                                    "https://" + std::string(veltaro::kPrimaryHost),
                                    "https://" + std::string(veltaro::kAlternateHost) + ":443/a/b?c=d#e"}) {
    SCOPED_TRACE(origin);
    expect_resolved(run("plugin:window|title", origin), "Veltaro PRO Online");
    expect_resolved(run("plugin:window|is_fullscreen", origin), true);
    expect_resolved(run("plugin:window|is_maximized", origin), false);
  }
}

TEST_F(Gate, RefusedFromOtherOrigins) {
  // The refused forms include same-host http, a subdomain, port 8443, an empty string, and strings
  // that are not URLs at all.
  for (const std::string& origin : {kPrimaryHttp, kPrimarySub, kPrimaryPort, kOtherHost, std::string("about:blank"),
                                    std::string(""), std::string("garbage"), std::string("file:///index.html")}) {
    SCOPED_TRACE(origin);
    expect_rejected(run("plugin:window|title", origin), not_allowed("plugin:window|title"));
  }
}

TEST_F(Gate, RefusedForAnyOtherWindowLabel) {
  // Window labels are matched exactly, so case, length and a trailing space each cause a refusal.
  for (const char* label : {"Utama", "UTAMA", "utam", "utamaa", "utama ", "", "lain"}) {
    SCOPED_TRACE(label);
    expect_rejected(run("plugin:window|title", kLocalPage, label), not_allowed("plugin:window|title"));
    expect_rejected(run("plugin:window|title", kPrimaryPage, label), not_allowed("plugin:window|title"));
  }
}

TEST_F(Gate, UnlistedCommandsAreRefusedEvenLocally) {
  // The last entry shows that command names are case-sensitive: TITLE is not title.
  for (const char* command : {"plugin:window|set_fullscreen", "plugin:window|close", "plugin:window|toggle_maximize",
                              "plugin:app|exit", "plugin:webview|print", "plugin:window|TITLE"}) {
    expect_rejected(run(command, kLocalPage), not_allowed(command));
  }
}

TEST_F(Gate, TrayPassesTheTableButHasNoModule) {
  // The table grants tray commands, but no module named tray is registered, so the error names the
  // missing plugin. Origin and window label are still checked first, as the last two lines show.
  expect_rejected(run("plugin:tray|new", kLocalPage), "plugin tray not found");
  expect_rejected(run("plugin:tray|set_tooltip", kAlternatePage), "plugin tray not found");
  expect_rejected(run("plugin:tray|new", kOtherHost), not_allowed("plugin:tray|new"));
  expect_rejected(run("plugin:tray|new", kLocalPage, "lain"), not_allowed("plugin:tray|new"));
}

TEST_F(Gate, UnknownModuleIsRefusedByTheTableFirst) {
  // Ungranted commands for unregistered modules get the ACL refusal rather than a plugin-not-found
  // error. This shows the table is consulted before any module lookup.
  expect_rejected(run("plugin:nothing|at_all", kLocalPage), not_allowed("plugin:nothing|at_all"));
  expect_rejected(run("plugin:fs|read_file", kPrimaryPage), not_allowed("plugin:fs|read_file"));
}

TEST_F(Gate, GrantedButNotHandledIsNotFound) {
  // The not-found text names only the part after the bar, while the ACL refusal names the whole
  // command.
  expect_rejected(run("plugin:path|join", kLocalPage), "Command join not found");
  expect_rejected(run("plugin:window|is_decorated", kPrimaryPage), "Command is_decorated not found");
  expect_rejected(run("plugin:menu|new", kLocalPage), "Command new not found");
  expect_rejected(run("plugin:resources|close", kLocalPage), "Command close not found");
}

TEST_F(Gate, ChannelFetchNeedsNoGrant) {
  for (const std::string& origin : {kLocalPage, kOtherHost, kPrimaryHttp, std::string("garbage")}) {
    // Resolves null from any origin and any window label, including ones that do not parse.
    expect_resolved(run("plugin:channel|fetch", origin, "lain"), nullptr);
  }
  // Only that exact name.
  expect_rejected(run("plugin:channel|fetch|x", kLocalPage), not_allowed("plugin:channel|fetch|x"));
  expect_rejected(run("plugin:channel|other", kLocalPage), not_allowed("plugin:channel|other"));
}

TEST_F(Gate, WindowErrorsBecomeRuntimeErrors) {
  // The FakeWindow's is_visible error comes back with "runtime error: " put in front of its
  // message.
  expect_rejected(run("plugin:window|is_visible", kLocalPage), "runtime error: failed to receive message from webview");
}

TEST_F(Gate, WindowQueryWithoutAWindow) {
  auto outcome = std::make_shared<Outcome>();
  kerangka::CommandRequest request;
  request.command = "plugin:window|title";
  // A default-constructed Window with no native window behind it. The title query must still get
  // an answer, an error starting "runtime error: ".
  request.webview = kerangka::WebView("utama", kerangka::Window());
  request.reply = kerangka::CommandReply([outcome](bool r, const json& v) { outcome->answers.push_back({r, v}); });
  kerangka::RequestMeta meta{std::string(kKey), kLocalPage, "utama", "utama"};
  // Dispatched directly, so current_ stays null. That is fine here because window commands never
  // reach the program handler.
  EXPECT_TRUE(gate_->dispatch(app_, meta, std::move(request)));
  ASSERT_EQ(outcome->answers.size(), 1u);
  EXPECT_FALSE(outcome->answers[0].resolved);
  EXPECT_EQ(outcome->answers[0].value.get<std::string>().rfind("runtime error: ", 0), 0u);
}

TEST_F(Gate, RoutesToTheModuleNamedBeforeTheFirstBar) {
  kerangka::AccessTable table;
  std::vector<kerangka::CommandGrant> grants;
  kerangka::CommandGrant grant;
  // One grant for the local origin and every window label (pattern "*"), shared by all four keys
  // below.
  grant.origin = kerangka::GrantOrigin{kerangka::GrantOrigin::Local{}};
  grant.window_patterns.push_back(kerangka::compile_window_pattern("*").value());
  grants.push_back(grant);
  // "plugin:rec" has no bar at all, yet it still routes to rec with an empty command. That is why
  // the expected text below has two spaces.
  for (const char* key : {"plugin:rec|known", "plugin:rec|other", "plugin:rec|a|b", "plugin:rec"}) {
    table.allowed_commands.emplace(key, grants);
  }
  // Kept as a raw pointer after the gate takes ownership, so seen can be read later. It lives
  // exactly as long as gate.
  auto* rec = new RecordingModule("rec");
  auto gate = make_gate(std::move(table), std::unique_ptr<kerangka::Module>(rec));
  expect_resolved(run_on(*gate, "plugin:rec|known", kLocalPage), "ok");
  expect_rejected(run_on(*gate, "plugin:rec|other", kLocalPage), "Command other not found");
  expect_rejected(run_on(*gate, "plugin:rec|a|b", kLocalPage), "Command a|b not found");
  expect_rejected(run_on(*gate, "plugin:rec", kLocalPage), "Command  not found");
  // The module receives everything after the first bar, including any later bars.
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"known", "other", "a|b", ""}));
}

TEST_F(Gate, AppModuleAnswersFromTheContext) {
  for (const std::string& origin : {kLocalPage, kPrimaryPage, kAlternatePage}) {
    SCOPED_TRACE(origin);
    expect_resolved(run("plugin:app|version", origin), std::string(veltaro::kVersion));
    expect_resolved(run("plugin:app|name", origin), std::string(veltaro::kProductName));
    expect_resolved(run("plugin:app|identifier", origin), std::string(veltaro::kIdentifier));
    expect_resolved(run("plugin:app|kerangka_version", origin), std::string(kerangka::kShellVersion));
    // bundle_type passes the table but the app module does not handle it, so the answer is not
    // found rather than an ACL refusal.
    expect_rejected(run("plugin:app|bundle_type", origin), "Command bundle_type not found");
  }
  expect_rejected(run("plugin:app|version", kOtherHost), not_allowed("plugin:app|version"));
  expect_rejected(run("plugin:app|version", kLocalPage, "lain"), not_allowed("plugin:app|version"));
}

TEST_F(Gate, HeadlessAppRegistersTheModulesInOrder) {
  std::vector<std::string> names;
  for (const auto& module : app_.modules()) names.emplace_back(module->name());
  // Built-ins first, then channel, in this order, which is the same order make_gate uses.
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                             "channel"}));
  // The app's own table and modules give the same answers as the fixture's.
  auto outcome = std::make_shared<Outcome>();
  kerangka::CommandRequest request;
  request.command = "plugin:app|version";
  request.webview = kerangka::WebView("utama", kerangka::Window(window_named("utama")));
  request.reply = kerangka::CommandReply([outcome](bool r, const json& v) { outcome->answers.push_back({r, v}); });
  // Uses the App's own invoke key and gate instead of kKey and gate_, to show that both answer
  // plugin:app|version alike.
  kerangka::RequestMeta meta{app_.invoke_key(), kPrimaryPage, "utama", "utama"};
  EXPECT_TRUE(app_.gate().dispatch(app_, meta, std::move(request)));
  ASSERT_EQ(outcome->answers.size(), 1u);
  EXPECT_EQ(outcome->answers[0].value, json(std::string(veltaro::kVersion)));
}

// ---- The program's own commands ------------------------------------------------------------

TEST_F(Gate, OwnCommandsAcceptedFromTheAdmittedOrigins) {
  for (const std::string& origin : {kLocalPage, kPrimaryPage, kAlternatePage}) {
    SCOPED_TRACE(origin);
    // The window label plays no part for the program's own commands.
    const Outcome o = run("alih_layar_penuh", origin, "lain");
    expect_resolved(o, false);
    EXPECT_EQ(o.handled, std::vector<std::string>{"alih_layar_penuh"});
  }
}

TEST_F(Gate, OwnCommandsRefusedElsewhereWithoutCallingTheDispatcher) {
  for (const std::string& origin : {kPrimaryHttp, kPrimarySub, kPrimaryPort, kOtherHost, std::string("garbage")}) {
    SCOPED_TRACE(origin);
    for (const char* command : {"alih_layar_penuh", "tutup_aplikasi", "buka_tautan"}) {
      const Outcome o = run(command, origin);
      expect_rejected(o, not_allowed(command));
      // An empty handled list shows the origin check refuses before the program handler is ever
      // called.
      EXPECT_TRUE(o.handled.empty());
    }
  }
}

TEST_F(Gate, OwnCommandTheDispatcherDeclinesIsNotFound) {
  // The capital A is not the one command the handler takes. The handler still sees it, declines
  // it, and the gate then answers not found.
  const Outcome o = run("Alih_layar_penuh", kLocalPage);
  expect_rejected(o, "Command Alih_layar_penuh not found");
  EXPECT_EQ(o.handled, std::vector<std::string>{"Alih_layar_penuh"});
}

TEST_F(Gate, OwnCommandsNeedGrantsWhenTheTableSaysSo) {
  kerangka::AccessTable table = veltaro::build_access_table();
  // With check_app_commands set, a program command needs its own entry in allowed_commands, just
  // like a module command.
  table.check_app_commands = true;
  auto ungranted = make_gate(std::move(table));
  expect_rejected(run_on(*ungranted, "alih_layar_penuh", kLocalPage), not_allowed("alih_layar_penuh"));
  kerangka::AccessTable granted_table = veltaro::build_access_table();
  granted_table.check_app_commands = true;
  std::vector<kerangka::CommandGrant> grants;
  kerangka::CommandGrant grant;
  grant.origin = kerangka::GrantOrigin{kerangka::GrantOrigin::Local{}};
  grant.window_patterns.push_back(kerangka::compile_window_pattern("utama").value());
  grants.push_back(grant);
  granted_table.allowed_commands.emplace("alih_layar_penuh", grants);
  auto granted = make_gate(std::move(granted_table));
  expect_resolved(run_on(*granted, "alih_layar_penuh", kLocalPage), false);
  // The grant names only the local origin, so the primary host is refused here. The same host is
  // admitted for program commands when grants are not checked.
  expect_rejected(run_on(*granted, "alih_layar_penuh", kPrimaryPage), not_allowed("alih_layar_penuh"));
}

// ---- The invoke key -----------------------------------------------------------------------

TEST_F(Gate, WrongKeyIsDroppedUnansweredAndTheKeyIsNotLogged) {
  // Four wrong keys: empty, the last character changed, one character too many, and one character
  // short.
  const std::string almost = std::string(kKey.substr(0, 19)) + "x";
  for (const std::string& key : {std::string(""), almost, std::string(kKey) + "x", std::string(kKey.substr(0, 19))}) {
    for (const char* command : {"plugin:window|title", "alih_layar_penuh", "plugin:channel|fetch"}) {
      // A gate of its own, so that each request is the first of its gate
      // and never falls under the log's rate bound.
      auto gate = make_gate(veltaro::build_access_table());
      ::testing::internal::CaptureStderr();
      const Outcome o = run_on(*gate, command, kLocalPage, "utama", key);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(o.delivered);
      EXPECT_TRUE(o.answers.empty());
      EXPECT_TRUE(o.handled.empty());
      // The log must never contain the gate's key, however close the sent key was.
      EXPECT_EQ(log.find(kKey), std::string::npos) << log;
      ASSERT_FALSE(log.empty());
      // Exactly one newline, at the very end: one log line per dropped request.
      EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    }
  }
}

TEST_F(Gate, LogLineStaysOneLineWhateverThePageSends) {
  ::testing::internal::CaptureStderr();
  // The command holds a newline, a carriage return, an escape sequence and 500 extra characters,
  // and the origin holds a newline. The wrong key makes the gate drop and log the request.
  run("a\nb\r\x1b[31m" + std::string(500, 'z'), "x\ny", "utama", "bad");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  // The long command must be shortened in the log, so the whole line stays under 400 bytes.
  EXPECT_LT(log.size(), 400u);
}

// ---- Any input gets an answer ------------------------------------------------------------

TEST_F(Gate, EveryNameGetsExactlyOneAnswer) {
  // Covers empty parts, extra bars, wrong case, a space, non-ASCII text, invalid UTF-8, and an
  // embedded NUL kept by the explicit length 20. It also covers 100000-byte names and a trailing
  // newline.
  const std::vector<std::string> names = {
      "", "plugin:", "plugin:|", "plugin:||", "plugin:window", "plugin:window|", "plugin:window|title|x",
      "plugin:|title", "PLUGIN:window|title", "plugin :window|title", "plugin:wíndow|títle", "\xFF\xFE",
      "plugin:\xFF|\xC3", std::string(100000, 'p'), "plugin:" + std::string(100000, 'w') + "|x",
      std::string("plugin:window\0|title", 20), "alih_layar_penuh\n", "|||", ":"};
  // The last origin is itself not valid UTF-8.
  for (const std::string& origin : {kLocalPage, kPrimaryPage, kOtherHost, std::string("\xFF://\xFF")}) {
    for (const std::string& name : names) {
      const Outcome o = run(name, origin);
      ASSERT_TRUE(o.delivered);
      ASSERT_EQ(o.answers.size(), 1u) << name.substr(0, 40);
      // The answer is always valid JSON text, whatever bytes the name held.
      EXPECT_NO_THROW((void)o.answers[0].value.dump());
    }
  }
}

TEST_F(Gate, InvalidUtf8InANameIsReplacedInTheAnswer) {
  const Outcome o = run("plugin:x\xFF|y", kLocalPage);
  // The invalid byte 0xFF appears in the error text as the UTF-8 replacement character, so the
  // answer stays valid JSON.
  expect_rejected(o, "Command plugin:x\xEF\xBF\xBD|y not allowed by ACL");
}

TEST_F(Gate, OutcomeDoesNotDependOnTheCatalogue) {
  kerangka::AccessTable bare_table = veltaro::build_access_table();
  // Empties only the permission catalogue and leaves the grants in place, so every answer must
  // match the full table's answer for the same case.
  bare_table.permission_catalogue = {};
  auto bare = make_gate(std::move(bare_table));
  for (const char* command : {"plugin:window|title", "plugin:window|close", "plugin:tray|new", "alih_layar_penuh",
                              "plugin:channel|fetch", "plugin:x|y"}) {
    for (const std::string& origin : {kLocalPage, kPrimaryPage, kOtherHost}) {
      const Outcome full = run(command, origin);
      const Outcome without = run_on(*bare, command, origin);
      ASSERT_EQ(full.answers.size(), without.answers.size());
      for (std::size_t i = 0; i < full.answers.size(); ++i) {
        EXPECT_EQ(full.answers[i].resolved, without.answers[i].resolved);
        EXPECT_EQ(full.answers[i].value, without.answers[i].value);
      }
    }
  }
}

}  // namespace
