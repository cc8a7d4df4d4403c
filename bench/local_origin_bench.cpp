// The local-origin handler against the decode it cannot avoid: every request
// decodes its asset again, so serving "/" or "/logo.png" should cost little
// more than a bare Brotli decode of the same stored stream (target: at most
// 1.15 times). The *Ratio benchmarks alternate both in one loop and report
// the quotient as the counter "ratio".
#include <benchmark/benchmark.h>

#include <brotli/decode.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app_config.hpp"
#include "embedded_assets.hpp"
#include "kerangka/context.hpp"
#include "kerangka/local_origin.hpp"

namespace {

// The local origin of the Linux engine.
constexpr std::string_view kLocalOrigin = "kerangka://localhost";

const kerangka::AppContext& context() {
  static const kerangka::AppContext c = [] {
    kerangka::AppContext ctx;
    ctx.config = veltaro::app_config();
    ctx.assets = kerangka::AssetProvider(veltaro::embedded_asset_table());
    return ctx;
  }();
  return c;
}

std::span<const std::uint8_t> stored(std::string_view key) {
  static const kerangka::AssetTable table = veltaro::embedded_asset_table();
  for (const auto& e : table.assets) {
    if (e.key == key) return e.data;
  }
  std::abort();
}

// The baseline: one decoder, one output buffer that starts at the stored
// size and doubles, no zero-filling, no lookup and no response.
std::size_t raw_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t capacity = stream.size();
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  BrotliDecoderResult r;
  do {
    std::size_t available_out = capacity - written;
    std::uint8_t* next_out = out.get() + written;
    r = BrotliDecoderDecompressStream(s, &available_in, &next_in, &available_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.get());
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity * 2]);
      std::memcpy(bigger.get(), out.get(), written);
      out = std::move(bigger);
      capacity *= 2;
    }
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) std::abort();
  benchmark::DoNotOptimize(out.get());
  return written;
}

std::size_t serve(const std::string& address) {
  kerangka::LocalResponse r = kerangka::serve_local_request(context(), address, kLocalOrigin, kLocalOrigin);
  if (r.status != 200) std::abort();
  benchmark::DoNotOptimize(r.body.data());
  return r.body.size();
}

const std::string kRoot = std::string(kLocalOrigin) + "/";
const std::string kLogo = std::string(kLocalOrigin) + "/logo.png";

void BM_ServeRoot(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serve(kRoot));
}
void BM_RawDecodeLoaderPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(raw_decode(stored("/index.html")));
}
void BM_ServeLogo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serve(kLogo));
}
void BM_RawDecodeLogo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(raw_decode(stored("/logo.png")));
}

// Alternates the handler and the baseline so that both see the same machine
// state, and reports handler time over baseline time.
void ratio(benchmark::State& state, const std::string& address, std::string_view key) {
  using Clock = std::chrono::steady_clock;
  Clock::duration served{}, decoded{};
  const auto stream = stored(key);
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(serve(address));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(raw_decode(stream));
    auto t2 = Clock::now();
    served += t1 - t0;
    decoded += t2 - t1;
  }
  state.counters["ratio"] = static_cast<double>(served.count()) / static_cast<double>(decoded.count());
}
void BM_RootRatio(benchmark::State& state) { ratio(state, kRoot, "/index.html"); }
void BM_LogoRatio(benchmark::State& state) { ratio(state, kLogo, "/logo.png"); }

BENCHMARK(BM_ServeRoot);
BENCHMARK(BM_RawDecodeLoaderPage);
BENCHMARK(BM_ServeLogo);
BENCHMARK(BM_RawDecodeLogo);
BENCHMARK(BM_RootRatio);
BENCHMARK(BM_LogoRatio);

}  // namespace
