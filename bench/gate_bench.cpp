// The cost of a page request against its baseline, one lookup of the same
// key in the same ordered map. Compare the per-iteration times:
//   ratio = BM_<case> / BM_MapLookup
//
// BM_Gate*: the access decision (origin classification, the table lock and
// the table walk) for a page's repeated requests; *NewDocument: the first
// request from a new document, whose address is parsed.
// BM_PageMessage*: whole messages through the envelope reader and the gate,
// as an engine hands them over: a buka_tautan call with a link of 4000 bytes
// answered by the dispatcher, and the refusal of a 1 MiB message (with the
// right key: a refusal is sent; without: it is dropped).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "access_table.hpp"
#include "create_context.hpp"
#include "kerangka/access_table.hpp"
#include "kerangka/app.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/gate.hpp"
#include "kerangka/local_origin.hpp"
#include "product.hpp"

namespace {

constexpr std::string_view kLocalOrigin = "kerangka://localhost";
constexpr std::string_view kKey = "Kx7#v]3Lq.9@aZ!mW2^r";

const kerangka::AccessTable& table() {
  static const kerangka::AccessTable t = veltaro::build_access_table();
  return t;
}

const kerangka::LocalOriginRules& rules() {
  static const kerangka::LocalOriginRules r = kerangka::shell_local_origin_rules(kLocalOrigin);
  return r;
}

const std::string kCommand = "plugin:window|title";
const std::string kPrimaryPage = "https://" + std::string(veltaro::kPrimaryHost) + "/rapor/nilai.php?kelas=4&smt=2";
const std::string kLocalPage = std::string(kLocalOrigin) + "/index.html";
const std::string kOtherPage = "https://lain.example/halaman/index.html";

void BM_MapLookup(benchmark::State& state) {
  const auto& commands = table().allowed_commands;
  for (auto _ : state) {
    auto found = commands.find(kCommand);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MapLookup);

kerangka::Gate& shared_gate() {
  static kerangka::Gate gate(std::string(kKey), veltaro::build_access_table(), {}, kLocalOrigin);
  return gate;
}

// The gate's decision path: classify the page's address (the gate keeps the
// last one), take the table lock, walk the table.
void gate(benchmark::State& state, const std::string& page, bool expected) {
  kerangka::Gate& g = shared_gate();
  const kerangka::RequestMeta meta{std::string(kKey), page, "utama", "utama"};
  for (auto _ : state) {
    const bool granted = g.admits(kCommand, meta);
    benchmark::DoNotOptimize(granted);
    if (granted != expected) state.SkipWithError("unexpected decision");
  }
}

void BM_GateGrantedRemote(benchmark::State& state) { gate(state, kPrimaryPage, true); }
BENCHMARK(BM_GateGrantedRemote);

void BM_GateGrantedLocal(benchmark::State& state) { gate(state, kLocalPage, true); }
BENCHMARK(BM_GateGrantedLocal);

void BM_GateRefusedRemote(benchmark::State& state) { gate(state, kOtherPage, false); }
BENCHMARK(BM_GateRefusedRemote);

// The same with the address classified afresh on every request, as for the
// first request of every new document.
void gate_cold(benchmark::State& state, const std::string& page, bool expected) {
  const kerangka::AccessTable& t = table();
  std::mutex lock;
  for (auto _ : state) {
    const kerangka::RequestOrigin origin = rules().classify(page);
    bool granted;
    {
      std::lock_guard guard(lock);
      granted = kerangka::has_access(t, kCommand, "utama", "utama", origin);
    }
    benchmark::DoNotOptimize(granted);
    if (granted != expected) state.SkipWithError("unexpected decision");
  }
}

void BM_GateGrantedRemoteNewDocument(benchmark::State& state) { gate_cold(state, kPrimaryPage, true); }
BENCHMARK(BM_GateGrantedRemoteNewDocument);

void BM_GateRefusedRemoteNewDocument(benchmark::State& state) { gate_cold(state, kOtherPage, false); }
BENCHMARK(BM_GateRefusedRemoteNewDocument);

// The same decision handing out copies of the grants, as resolve_access does.
void BM_ResolveAccessWithCopies(benchmark::State& state) {
  const kerangka::AccessTable& t = table();
  for (auto _ : state) {
    const kerangka::RequestOrigin origin = rules().classify(kPrimaryPage);
    auto grants = kerangka::resolve_access(t, kCommand, "utama", "utama", origin);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(BM_ResolveAccessWithCopies);

// The pieces: parsing the address alone, and the walk alone.
void BM_ParseAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = kerangka::parse_url(kPrimaryPage);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseAddress);

void BM_TableWalkOnly(benchmark::State& state) {
  const kerangka::AccessTable& t = table();
  const kerangka::RequestOrigin origin = rules().classify(kPrimaryPage);
  for (auto _ : state) {
    bool granted = kerangka::has_access(t, kCommand, "utama", "utama", origin);
    benchmark::DoNotOptimize(granted);
  }
}
BENCHMARK(BM_TableWalkOnly);

// ---- Whole page messages --------------------------------------------------------

// A window that answers nothing; the dispatcher below never asks it.
class QuietWindow final : public kerangka::backend::NativeWindow {
 public:
  const std::string& label() const override { return label_; }
  std::optional<std::string> webview_label() const override { return label_; }
  kerangka::Result<bool> is_fullscreen() override { return true; }
  kerangka::Result<void> set_fullscreen(bool) override { return kerangka::ok(); }
  kerangka::Result<void> maximize() override { return kerangka::ok(); }
  kerangka::Result<void> unminimize() override { return kerangka::ok(); }
  kerangka::Result<void> set_focus() override { return kerangka::ok(); }
  kerangka::Result<bool> is_maximized() override { return false; }
  kerangka::Result<bool> is_minimized() override { return false; }
  kerangka::Result<bool> is_focused() override { return true; }
  kerangka::Result<bool> is_visible() override { return true; }
  kerangka::Result<std::string> title() override { return label_; }
  void hide() override {}

 private:
  std::string label_ = "utama";
};

// A headless application whose gate hands buka_tautan to a dispatcher that
// reads the link and answers at once (no opener is started).
struct MessageRig {
  kerangka::App app = kerangka::App::headless(veltaro::create_context(kerangka::AssetTable{}));
  std::unique_ptr<kerangka::Gate> gate;

  MessageRig() {
    app.adopt_window(std::make_shared<QuietWindow>());
    gate = std::make_unique<kerangka::Gate>(
        std::string(kKey), veltaro::build_access_table(),
        [](kerangka::CommandRequest request) {
          auto link = kerangka::read_string_arg(request, "url");
          if (link) {
            request.reply.resolve(nullptr);
          } else {
            request.reply.reject(kerangka::error_text(link.error()));
          }
          return true;
        },
        kLocalOrigin);
    for (auto& module : kerangka::builtin_modules()) gate->add_module(std::move(module));
    gate->set_log_sink([](const std::string&) {});
  }

  void send(const std::string& body, bool truncated, benchmark::State& state, bool expect_reply) {
    kerangka::backend::PageMessage message;
    message.origin = "https://" + std::string(veltaro::kPrimaryHost);
    message.window_label = "utama";
    message.webview_label = "utama";
    message.body = body;
    message.truncated = truncated;
    bool replied = false;
    gate->receive(app, std::move(message), [&](std::optional<std::string> text) { replied = text.has_value(); });
    if (replied != expect_reply) state.SkipWithError("unexpected outcome");
  }
};

std::string link_message() {
  std::string link = "https://" + std::string(veltaro::kPrimaryHost) + "/";
  link += std::string(4000 - link.size(), 'a');
  return R"({"cmd":"buka_tautan","key":")" + std::string(kKey) + R"(","args":{"url":")" + link + R"("}})";
}

void BM_PageMessageLink(benchmark::State& state) {
  MessageRig rig;
  const std::string body = link_message();
  for (auto _ : state) rig.send(body, false, state, true);
}
BENCHMARK(BM_PageMessageLink);

// 1 MiB of a nested array after the key, cut at the bound by the engine.
std::string big_message(std::string_view key) {
  std::string body = R"({"cmd":"buka_tautan","key":")" + std::string(key) + R"(","args":)";
  body.resize(kerangka::backend::kMaxPageMessage, '[');
  return body;
}

void BM_PageMessageRefuse1MiBKeyed(benchmark::State& state) {
  MessageRig rig;
  const std::string body = big_message(kKey);
  for (auto _ : state) rig.send(body, true, state, true);
}
BENCHMARK(BM_PageMessageRefuse1MiBKeyed);

// What the two above spend copying the megabyte into the message, as the
// engine hands it over: subtract it to see the gate's own share.
void BM_Copy1MiB(benchmark::State& state) {
  const std::string body = big_message(kKey);
  for (auto _ : state) {
    std::string copy = body;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Copy1MiB);

void BM_PageMessageDrop1MiBWrongKey(benchmark::State& state) {
  MessageRig rig;
  const std::string body = big_message("00000000000000000000");
  for (auto _ : state) rig.send(body, true, state, false);
}
BENCHMARK(BM_PageMessageDrop1MiBWrongKey);

}  // namespace
