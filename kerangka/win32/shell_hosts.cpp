/*
 * Sorts a request URI by its host. Only the exact local-origin and channel hosts belong to the
 * engine, and only their plain http forms are served. Every other form of those two hosts is
 * refused.
 */
#include "shell_hosts.hpp"

#include "kerangka/url.hpp"

namespace kerangka::win32 {

namespace {

constexpr std::string_view kLocalHost = "kerangka.localhost";
constexpr std::string_view kChannelHost = "kerangka-ipc.localhost";

}  // namespace

RequestTarget request_target(std::string_view uri) {
  const auto url = parse_url(uri);
  // A URI that does not parse or has no host is not the engine's. A host that only begins alike,
  // such as kerangka.localhost.other, is not the engine's either.
  if (!url || !url->host()) return RequestTarget::Elsewhere;
  const std::string_view host = *url->host();
  if (host != kLocalHost && host != kChannelHost) return RequestTarget::Elsewhere;
  const bool plain = url->scheme() == "http" && !url->port() && url->username().empty() && url->password().empty();
  if (plain && host == kLocalHost) return RequestTarget::LocalOrigin;
  // The channel takes only the bare root: a path other than "/", any query or any fragment makes
  // the request Refused.
  if (plain && host == kChannelHost && url->path() == "/" && !url->query() && !url->fragment()) {
    return RequestTarget::PageChannel;
  }
  return RequestTarget::Refused;
}

}  // namespace kerangka::win32
