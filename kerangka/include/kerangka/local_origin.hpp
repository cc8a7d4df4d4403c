#pragma once
// The shell's local origin and the handler that answers its requests from the
// embedded assets.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerangka/result.hpp"

namespace kerangka {

struct AppContext;
class AssetProvider;

// The shell's own scheme name. The engine reports the local origin made from
// it (backend::Engine::local_origin): "http://kerangka.localhost" where the
// engine answers that host itself, "kerangka://localhost" where it registers
// the scheme with the web engine.
inline constexpr std::string_view kSchemeName = "kerangka";

struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

std::string normalize_asset_key(std::string_view path);

struct ResolvedAsset {
  std::string request_path;  // after decoding, without the leading "/"
  std::string found_key;
  std::vector<std::uint8_t> content;
};

Result<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view url,
                                    std::string_view local_origin);

// The content type of a response: the text extensions of `request_path`
// first, then the magic numbers of `content`, then the remaining extensions
// (anything unknown is "text/html").
std::string detect_mime_type(std::string_view request_path, std::span<const std::uint8_t> content);

// The type that the first matching magic-number signature names, or nothing.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> content);

// The last step of detect_mime_type once the sniffer has answered: a sniffed
// "text/plain" counts as no match, and then the extension decides.
std::string mime_type_from_sniff(std::string_view request_path, std::optional<std::string_view> sniffed);

// Answers one request of the web view to `local_origin`. `start_origin` is
// the origin of the requesting web view's start page.
LocalResponse serve_local_request(const AppContext& context, std::string_view url,
                                  std::string_view start_origin, std::string_view local_origin);

}  // namespace kerangka
