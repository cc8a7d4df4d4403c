// The asset provider: lookup in the sorted table and a full Brotli decode on
// every request. Nothing is cached, so the decoded bytes of one request never
// outlive it and concurrent requests share nothing but the immutable table.
#include "kerangka/assets.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace kerangka {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();

  // The decoder keeps the output in its own window; it is appended from
  // there, so the buffer (first capacity: the stored size, then growing as
  // needed) is never zero-filled ahead of the copy.
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  while (true) {
    std::size_t available_out = 0;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.insert(out.end(), chunk, chunk + size);
    }
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not a single
        // complete stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

AssetProvider::AssetProvider(AssetTable table) : table_(std::move(table)) {}

void AssetProvider::setup(App&) const {}

std::optional<std::vector<std::uint8_t>> AssetProvider::get_asset(std::string_view key) const {
  auto it = std::lower_bound(table_.assets.begin(), table_.assets.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == table_.assets.end() || it->key != key) return std::nullopt;
  return brotli_decode(it->data);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::iterate() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_.assets.size());
  for (const AssetEntry& e : table_.assets) out.emplace_back(e.key, e.data);
  return out;
}

std::vector<std::string> AssetProvider::csp_hashes(std::string_view key) const {
  std::vector<std::string> out = table_.global_csp_hashes;
  if (auto it = table_.page_csp_hashes.find(std::string(key)); it != table_.page_csp_hashes.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

}  // namespace kerangka
