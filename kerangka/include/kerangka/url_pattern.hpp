#pragma once
// Remote-origin patterns of the access table, written as URL-pattern
// constructor strings ("https://online.veltaro.id/*").
//
// Each component (scheme, username, password, host, port, path, query,
// fragment) may hold literal text, "\"-escaped characters and "*" (any run,
// including "/"). Named groups (":id"), regular-expression groups ("(...)"),
// modifiers ("?", "+") and braces are refused with a syntax error instead of
// being read as something they are not.
//
// Defaults for what the text leaves out: an absent or empty query or
// fragment is "*"; an absent, empty or "/" path is "*"; an absent username or
// password is "*"; a pattern that names a host but no port matches only the
// scheme's default port. A text without a scheme is refused (there is no base
// address to take one from).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/result.hpp"
#include "kerangka/url.hpp"

namespace kerangka {

class UrlPattern {
 public:
  enum Component : std::size_t { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
  static constexpr std::size_t kComponentCount = 8;

  static Result<UrlPattern> compile(std::string_view text);

  bool matches(const Url& url) const;
  // An address that does not parse matches nothing.
  bool matches(std::string_view url) const;

  // The component as compiled: canonical literal text with "*" wildcards
  // (a literal "*" shows as "\*").
  std::string component_text(Component c) const;

 private:
  // pieces[0] * pieces[1] * ... * pieces[n]: literal runs around wildcards.
  struct Glob {
    std::vector<std::string> pieces;
    bool any = false;  // the lone "*", which needs no look at the value
    bool matches(std::string_view value) const;
  };
  std::array<Glob, kComponentCount> components_;
};

// The compiled remote pattern of a grant.
using RemotePattern = UrlPattern;

}  // namespace kerangka
