#pragma once
// Absolute addresses, parsed the way a browser parses them, so that the access
// checks see the same scheme, host and port as the web engine does.
//
// Special schemes (http, https, ws, wss, ftp, file): the scheme and host are
// lower-cased, "\" counts as "/", the host is percent-decoded and checked,
// numeric IPv4 hosts are normalised to dotted decimal, IPv6 hosts are
// normalised and kept in brackets, the scheme's default port is dropped, and
// "." / ".." path segments are resolved. Existing percent-escapes are kept as
// they are; characters that must be escaped are escaped.
// Other schemes ("kerangka://localhost/", "mailto:...", "data:...") keep their
// host as written and an opaque path where there is no "//".
// Hosts outside ASCII are refused rather than converted: the engine reports
// addresses with such hosts already in their ASCII form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerangka {

class Url {
 public:
  // The whole address in its normalised form.
  std::string_view href() const { return href_; }
  // Lower-case, without the ":".
  std::string_view scheme() const { return part(scheme_); }
  std::string_view username() const { return part(username_); }
  std::string_view password() const { return part(password_); }
  // Absent when the address has no "//" part; may be empty (file:///x).
  std::optional<std::string_view> host() const;
  // Absent when none was written or it was the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::string_view path() const { return part(path_); }
  // Without the "?" / "#"; absent when the address has none.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }

  // "scheme://host[:port]"; "null" for an address without a host, and for
  // file addresses, whose origin is opaque.
  std::string origin() const;
  // The host, and ":port" when a non-default port was given; empty when the
  // address has no host.
  std::string host_with_port() const;

 private:
  friend class UrlBuilder;
  friend std::optional<Url> parse_url(std::string_view text);
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
  };
  std::string_view part(Span s) const { return std::string_view(href_).substr(s.begin, s.size); }

  std::string href_;
  Span scheme_, username_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Nothing when the text is not an absolute address a browser would accept.
std::optional<Url> parse_url(std::string_view text);

// http 80, https 443, ws 80, wss 443, ftp 21; nothing for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

}  // namespace kerangka
