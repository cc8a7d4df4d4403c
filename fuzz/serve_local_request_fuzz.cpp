// Arbitrary bytes as the address of a local-origin request, raw and after
// the local origin, over the real embedded assets. Every address must get a
// well-formed response; with the program's table that is always one of the
// two assets (the loader page answers every path without an asset). The
// same bytes also go through the content sniffer, which reads arbitrary
// content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"
#include "embedded_assets.hpp"
#include "kerangka/context.hpp"
#include "kerangka/local_origin.hpp"

namespace {

// The local origin of the Linux engine.
constexpr std::string_view kLocalOrigin = "kerangka://localhost";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

struct Fixture {
  kerangka::AppContext context;
  kerangka::AppContext empty;  // no assets at all: every request fails
  std::vector<std::uint8_t> page;
  std::vector<std::uint8_t> logo;

  Fixture() {
    context.config = veltaro::app_config();
    context.assets = kerangka::AssetProvider(veltaro::embedded_asset_table());
    page = *context.assets.get_asset("/index.html");
    logo = *context.assets.get_asset("/logo.png");
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void check(const kerangka::LocalResponse& r, bool table_has_assets) {
  const std::string origin(kLocalOrigin);
  if (r.headers.size() != 2) fail("two headers");
  if (r.status == 200) {
    if (!table_has_assets) fail("200 without assets");
    if (r.headers[0].first != "Access-Control-Allow-Origin" || r.headers[0].second != origin) fail("ACAO first");
    if (r.headers[1].first != "Content-Type" || r.headers[1].second.empty()) fail("Content-Type second");
    if (r.body != fixture().page && r.body != fixture().logo) fail("body is one of the assets");
  } else if (r.status == 500) {
    if (table_has_assets) fail("the loader page answers every path");
    if (r.headers[0] != std::pair<std::string, std::string>{"Content-Type", "text/plain"}) fail("type first");
    if (r.headers[1].first != "Access-Control-Allow-Origin" || r.headers[1].second != origin) fail("ACAO second");
    constexpr std::string_view prefix = "asset not found: ";
    if (std::string_view(reinterpret_cast<const char*>(r.body.data()), r.body.size()).substr(0, prefix.size()) !=
        prefix) {
      fail("failure text");
    }
  } else {
    fail("status 200 or 500");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string prefixed = std::string(kLocalOrigin) + std::string(raw);

  check(kerangka::serve_local_request(f.context, raw, kLocalOrigin, kLocalOrigin), true);
  check(kerangka::serve_local_request(f.context, prefixed, kLocalOrigin, kLocalOrigin), true);
  check(kerangka::serve_local_request(f.empty, prefixed, kLocalOrigin, kLocalOrigin), false);

  const std::span<const std::uint8_t> content(data, size);
  (void)kerangka::sniff_content_type(content);
  if (kerangka::detect_mime_type(raw, content).empty()) fail("a type is always named");
  return 0;
}
