// The local-origin handler: every request the web view makes to the shell's
// own origin is answered from the embedded assets. Any path without an asset
// of its own gets the loader page, so the handler never fails with the
// program's table; it must also never crash on a malformed address, since
// pages can request anything under the origin.
#include "kerangka/local_origin.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kerangka/assets.hpp"
#include "kerangka/context.hpp"
#include "percent_decode.hpp"
#include "utf8_lossy.hpp"

namespace kerangka {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Decided from the extension alone, before the content is looked at.
constexpr std::array kTextExtensions = {
    ExtensionType{"css", "text/css"},        ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},       ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},        ExtensionType{"html", "text/html"},
    ExtensionType{"js", "text/javascript"},  ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"}, ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"svg", "image/svg+xml"},   ExtensionType{"txt", "text/plain"},
};

// Consulted only when the sniffer names nothing.
constexpr std::array kFallbackExtensions = {
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"bin", "application/octet-stream"},
};

constexpr std::string_view kDefaultType = "text/html";

// The part after the last "."; a path without "." is its own extension.
// Lower-cased for comparison.
std::string extension_of(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<ExtensionType, N>& table, std::string_view ext) {
  for (const ExtensionType& e : table) {
    if (e.extension == ext) return e.type;
  }
  return std::nullopt;
}

// A header value may hold no control byte other than tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 32 && u != '\t') || u == 127;
  });
}

LocalResponse failure_response(std::string text, std::string_view start_origin) {
  LocalResponse r;
  r.status = 500;
  r.headers.emplace_back("Content-Type", "text/plain");
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(start_origin));
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

std::string normalize_asset_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    // ".." is kept as it is: keys are compared, never opened as files.
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    i = end + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

Result<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view url,
                                    std::string_view local_origin) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  path = path.substr(0, local_origin.size()) == local_origin ? path.substr(local_origin.size())
                                                               : std::string_view{};
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);

  std::string request_path = detail::utf8_lossy(detail::percent_decode(path));
  if (request_path.empty()) {
    request_path = "index.html";
  } else if (request_path.front() == '/') {
    request_path.erase(0, 1);
  }

  const std::string candidates[] = {
      normalize_asset_key(request_path),
      normalize_asset_key(request_path + ".html"),
      normalize_asset_key(request_path + "/index.html"),
      normalize_asset_key("index.html"),
  };
  for (const std::string& key : candidates) {
    if (auto content = assets.get_asset(key)) {
      return ResolvedAsset{std::move(request_path), key, std::move(*content)};
    }
  }
  return make_error(ErrorKind::AssetNotFound, "asset not found: " + request_path);
}

std::string mime_type_from_sniff(std::string_view request_path, std::optional<std::string_view> sniffed) {
  // A sniffed "text/plain" says too little to override the extension.
  if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  return std::string(lookup(kFallbackExtensions, extension_of(request_path)).value_or(kDefaultType));
}

std::string detect_mime_type(std::string_view request_path, std::span<const std::uint8_t> content) {
  if (auto type = lookup(kTextExtensions, extension_of(request_path))) return std::string(*type);
  return mime_type_from_sniff(request_path, sniff_content_type(content));
}

LocalResponse serve_local_request(const AppContext& context, std::string_view url, std::string_view start_origin,
                                  std::string_view local_origin) {
  auto resolved = resolve_asset(context.assets, url, local_origin);
  if (!resolved) return failure_response(std::move(resolved.error().message), start_origin);
  ResolvedAsset& asset = resolved.value();

  // Pages are sent as text. No content-security policy is applied here:
  // the shell sends no "Content-Security-Policy" header.
  if (ends_with(asset.found_key, ".html")) detail::make_valid_utf8(asset.content);

  std::string type = detect_mime_type(asset.request_path, asset.content);
  if (!valid_header_value(type)) return failure_response("invalid header value: Content-Type", start_origin);

  LocalResponse r;
  r.status = 200;
  if (const auto& extra = context.config.security_headers) {
    r.headers.reserve(extra->size() + 2);
    r.headers.insert(r.headers.end(), extra->begin(), extra->end());
  }
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(start_origin));
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(asset.content);
  return r;
}

}  // namespace kerangka
