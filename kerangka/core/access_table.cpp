// Deciding by an access table (logic, the shell's); the program's grants are
// built in context/access_table.cpp.
#include "kerangka/access_table.hpp"

#include <algorithm>

#include "kerangka/local_origin.hpp"

namespace kerangka {

// The URL is parsed before it is moved into the record, so the parse sees the text. An address
// that does not parse leaves `parsed` empty, and origin_matches then never matches it.
RequestOrigin RequestOrigin::remote(std::string url) {
  Remote r;
  r.parsed = parse_url(url);
  r.url = std::move(url);
  return RequestOrigin{std::move(r)};
}

Result<LabelPattern> compile_window_pattern(std::string_view pattern) { return LabelPattern::compile(pattern); }

// Any compile error is returned unchanged. The pattern text is kept as `source` beside the
// compiled pattern, which is held behind a shared pointer to const. origin_named_by_table compares
// these texts so that each distinct pattern is tested only once.
Result<GrantOrigin> compile_remote_pattern(std::string_view pattern) {
  auto compiled = UrlPattern::compile(pattern);
  if (!compiled) return compiled.error();
  GrantOrigin::Remote remote;
  remote.pattern = std::make_shared<const RemotePattern>(std::move(*compiled));
  remote.source = std::string(pattern);
  return GrantOrigin{std::move(remote)};
}

// A local grant matches only a local request. A remote grant needs a request with a remote record
// and a compiled pattern, so a local request never matches a remote grant.
bool origin_matches(const GrantOrigin& grant, const RequestOrigin& request) {
  if (grant.is_local()) return request.is_local();
  const GrantOrigin::Remote* pattern = grant.remote();
  const RequestOrigin::Remote* from = request.remote();
  if (!pattern || !from || !pattern->pattern) return false;
  // An address that cannot be parsed cannot be tested: no match.
  return from->parsed && pattern->pattern->matches(*from->parsed);
}

namespace {

bool any_label_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [label](const LabelPattern& p) { return p.matches(label); });
}

// The origin must match, and then either label may satisfy the grant. A grant whose window and
// web-view pattern lists are both empty never applies, because any_of over an empty list is false.
bool grant_applies(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const RequestOrigin& origin) {
  return origin_matches(grant.origin, origin) &&
         (any_label_matches(grant.webview_patterns, webview_label) ||
          any_label_matches(grant.window_patterns, window_label));
}

// Runs `keep` on every grant under which the request may run; false when a
// denial applies or the command is not listed.
template <class Keep>
bool walk_grants(const AccessTable& table, std::string_view command, std::string_view window_label,
                 std::string_view webview_label, const RequestOrigin& origin, Keep&& keep) {
  // Labels of denied grants play no part: a denial holds for every window.
  if (auto denied = table.denied_commands.find(command); denied != table.denied_commands.end()) {
    // Denials are checked before any allowed grant is looked at, so a denial whose origin matches
    // wins over every allow for the same command.
    for (const CommandGrant& grant : denied->second) {
      if (origin_matches(grant.origin, origin)) return false;
    }
  }
  const auto allowed = table.allowed_commands.find(command);
  if (allowed == table.allowed_commands.end()) return false;
  // `any` is set before `keep` is asked whether to go on. A walk that `keep` stops at the first
  // applying grant still reports that access was granted.
  bool any = false;
  for (const CommandGrant& grant : allowed->second) {
    if (grant_applies(grant, window_label, webview_label, origin)) {
      any = true;
      if (!keep(grant)) break;
    }
  }
  return any;
}

}  // namespace

// Collects every applying grant in table order. A denial, an unlisted command, or no applying
// grant all give nullopt, so a returned vector always holds at least one grant.
std::optional<std::vector<CommandGrant>> resolve_access(const AccessTable& table, std::string_view command,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const RequestOrigin& origin) {
  std::vector<CommandGrant> kept;
  const bool granted = walk_grants(table, command, window_label, webview_label, origin, [&](const CommandGrant& g) {
    kept.push_back(g);
    return true;
  });
  if (!granted) return std::nullopt;
  return kept;
}

bool has_access(const AccessTable& table, std::string_view command, std::string_view window_label,
                std::string_view webview_label, const RequestOrigin& origin) {
  // `keep` returns false, so the walk stops at the first grant that applies.
  return walk_grants(table, command, window_label, webview_label, origin, [](const CommandGrant&) { return false; });
}

// Only the allowed grants' remote patterns are consulted. Denied grants play no part, and a local
// origin always counts as named.
bool origin_named_by_table(const AccessTable& table, const RequestOrigin& origin) {
  if (origin.is_local()) return true;
  // Every entry carries the same few origins; each distinct pattern text is
  // tested once.
  std::vector<std::string_view> tested;
  for (const auto& [name, grants] : table.allowed_commands) {
    for (const CommandGrant& grant : grants) {
      const GrantOrigin::Remote* remote = grant.origin.remote();
      if (!remote) continue;
      // Patterns are compared by their source text, so two compiled patterns with the same text
      // are tested once. `tested` holds views into the table's strings and lives only within this
      // call.
      if (std::find(tested.begin(), tested.end(), remote->source) != tested.end()) continue;
      if (origin_matches(grant.origin, origin)) return true;
      tested.push_back(remote->source);
    }
  }
  return false;
}

// ---- Local origin ----------------------------------------------------------------

LocalOriginRules::LocalOriginRules(std::string_view local_origin, std::string_view start_url,
                                   std::vector<std::string> registered_schemes)
    : local_(parse_url(local_origin)), start_(parse_url(start_url)) {
  if (start_) {
    const std::string_view path = start_->path();
    // The folder is the path up to and including its last slash: "/app/index.html" gives "/app/".
    // A path with no slash gives an empty folder, which makes rule 2 accept every path on that
    // scheme, host and port.
    start_folder_ = std::string(path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  }
  // Each registered scheme name becomes a host, for example "foo" becomes "foo.localhost".
  for (std::string& scheme : registered_schemes) local_hosts_.push_back(std::move(scheme) + ".localhost");
}

// The three rules are tried in order. An address that does not parse or has no host is always
// remote.
RequestOrigin LocalOriginRules::classify(std::string_view url) const {
  std::optional<Url> parsed = parse_url(url);
  if (parsed && parsed->host()) {
    const std::string_view scheme = parsed->scheme();
    const std::string_view host = *parsed->host();

    // 1. The local origin's scheme and host. An http(s) local origin counts
    // as https for https requests and as http otherwise.
    if (local_ && local_->host() && host == *local_->host()) {
      const std::string_view local_scheme = local_->scheme();
      const bool web_local = local_scheme == "http" || local_scheme == "https";
      const std::string_view wanted = web_local ? (scheme == "https" ? "https" : "http") : local_scheme;
      if (scheme == wanted) return RequestOrigin::local();
    }

    // 2. Under the start address.
    if (start_ && start_->host() && scheme == start_->scheme() && host == *start_->host() &&
        parsed->port() == start_->port() && parsed->path().substr(0, start_folder_.size()) == start_folder_) {
      return RequestOrigin::local();
    }

    // 3. A registered scheme's ".localhost" host under the local scheme.
    if (local_ && scheme == local_->scheme() &&
        std::find(local_hosts_.begin(), local_hosts_.end(), host) != local_hosts_.end()) {
      return RequestOrigin::local();
    }
  }
  // The original text is kept along with the parse result, which may be empty.
  RequestOrigin::Remote remote;
  remote.url = std::string(url);
  remote.parsed = std::move(parsed);
  return RequestOrigin{std::move(remote)};
}

LocalOriginRules shell_local_origin_rules(std::string_view local_origin) {
  // The shell's local origin also serves as its start address, and kSchemeName is its one
  // registered scheme.
  return LocalOriginRules(local_origin, local_origin, {std::string(kSchemeName)});
}

}  // namespace kerangka
