// URL parser, URL-pattern compiler and matcher on arbitrary input. The input
// is split at its first newline into a pattern and an address; both are also
// tried on their own against fixed counterparts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kerangka/url.hpp"
#include "kerangka/url_pattern.hpp"

namespace {

void check_url(std::string_view text) {
  const auto url = kerangka::parse_url(text);
  if (!url) return;
  // The normalised form parses back to itself.
  const auto again = kerangka::parse_url(url->href());
  if (!again || again->href() != url->href()) std::abort();
  (void)url->origin();
  (void)url->host_with_port();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern_text = input.substr(0, newline);
  const std::string_view url_text = newline == std::string_view::npos ? input : input.substr(newline + 1);

  check_url(input);
  check_url(url_text);

  const auto pattern = kerangka::UrlPattern::compile(pattern_text);
  if (pattern) {
    (void)pattern->matches(url_text);
    (void)pattern->matches(std::string_view("https://online.veltaro.id/rapor?x=1#y"));
    for (std::size_t c = 0; c < kerangka::UrlPattern::kComponentCount; ++c) {
      (void)pattern->component_text(static_cast<kerangka::UrlPattern::Component>(c));
    }
  }
  static const auto service = kerangka::UrlPattern::compile("https://online.veltaro.id/*");
  if (service) (void)service->matches(input);
  return 0;
}
