#pragma once
// The embedded assets: Brotli streams compiled into the executable, and the
// provider through which the shell reaches them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerangka {

class App;

struct AssetEntry {
  std::string_view key;                // normalised asset key, e.g. "/index.html"
  std::span<const std::uint8_t> data;  // a complete Brotli stream, static storage
};

struct AssetTable {
  std::vector<AssetEntry> assets;  // sorted by key, no duplicates
  std::vector<std::string> global_csp_hashes;
  std::map<std::string, std::vector<std::string>> page_csp_hashes;
};

// Decodes one complete Brotli stream into a new buffer whose first capacity
// is the stream's own size and which grows as needed. Nothing for a corrupt
// stream, one that ends early, or one followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

class AssetProvider {
 public:
  AssetProvider() = default;
  explicit AssetProvider(AssetTable table);

  void setup(App& app) const;
  // Decodes the whole entry on every call; nothing for a missing key or a
  // stream that does not decode.
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const;
  std::vector<std::string> csp_hashes(std::string_view key) const;

 private:
  AssetTable table_;
};

}  // namespace kerangka
