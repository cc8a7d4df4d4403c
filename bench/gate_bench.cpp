// The cost of the access decision on a page request (origin classification,
// the table lock and the table walk) against its baseline, one lookup of the
// same key in the same ordered map. Compare the per-iteration times:
//   ratio = BM_Gate* / BM_MapLookup
// BM_Gate* see a page's repeated requests; *NewDocument the first request
// from a new document, whose address is parsed.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "access_table.hpp"
#include "kerangka/access_table.hpp"
#include "kerangka/local_origin.hpp"
#include "product.hpp"

namespace {

const kerangka::AccessTable& table() {
  static const kerangka::AccessTable t = veltaro::build_access_table();
  return t;
}

const std::string kCommand = "plugin:window|title";
const std::string kPrimaryPage = "https://" + std::string(veltaro::kPrimaryHost) + "/rapor/nilai.php?kelas=4&smt=2";
const std::string kLocalPage = std::string(kerangka::kLocalOrigin) + "/index.html";
const std::string kOtherPage = "https://lain.example/halaman/index.html";

void BM_MapLookup(benchmark::State& state) {
  const auto& commands = table().allowed_commands;
  for (auto _ : state) {
    auto found = commands.find(kCommand);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MapLookup);

// The gate's decision path: classify the page's address (the gate keeps
// the last one per thread), take the table lock, walk the table.
void gate(benchmark::State& state, const std::string& page, bool expected) {
  const kerangka::AccessTable& t = table();
  std::mutex lock;
  for (auto _ : state) {
    const kerangka::RequestOrigin& origin = kerangka::classify_page_origin(page);
    bool granted;
    {
      std::lock_guard guard(lock);
      granted = kerangka::has_access(t, kCommand, "utama", "utama", origin);
    }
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
    const kerangka::RequestOrigin origin = kerangka::is_local_origin(page);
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
    const kerangka::RequestOrigin origin = kerangka::is_local_origin(kPrimaryPage);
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
  const kerangka::RequestOrigin origin = kerangka::is_local_origin(kPrimaryPage);
  for (auto _ : state) {
    bool granted = kerangka::has_access(t, kCommand, "utama", "utama", origin);
    benchmark::DoNotOptimize(granted);
  }
}
BENCHMARK(BM_TableWalkOnly);

}  // namespace
