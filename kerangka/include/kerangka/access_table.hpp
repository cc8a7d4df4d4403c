#pragma once
// The access table: which built-in module commands a page may call, from
// which origin and in which window. Built once at start-up, never changed,
// consulted under one lock on every page request.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kerangka/glob.hpp"
#include "kerangka/permission_catalogue.hpp"
#include "kerangka/result.hpp"
#include "kerangka/url.hpp"
#include "kerangka/url_pattern.hpp"

namespace kerangka {

// Where a grant admits requests from.
struct GrantOrigin {
  // The shell's local origin, where the embedded pages are served.
  struct Local {};
  // Pages whose address the pattern accepts. The compiled pattern is
  // immutable and shared, so grants handed out with a request share it with
  // the table.
  struct Remote {
    std::shared_ptr<const RemotePattern> pattern;
    std::string source;
  };

  std::variant<Local, Remote> value;

  bool is_local() const { return std::holds_alternative<Local>(value); }
  const Remote* remote() const { return std::get_if<Remote>(&value); }
};

// Where a request comes from, as the shell classified it.
struct RequestOrigin {
  struct Local {};
  struct Remote {
    std::string url;            // the requesting document's full address
    std::optional<Url> parsed;  // parsed once, for every pattern test
  };

  std::variant<Local, Remote> value;

  static RequestOrigin local() { return RequestOrigin{Local{}}; }
  static RequestOrigin remote(std::string url);
  bool is_local() const { return std::holds_alternative<Local>(value); }
  const Remote* remote() const { return std::get_if<Remote>(&value); }
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_patterns;   // label of the window holding the web view
  std::vector<LabelPattern> webview_patterns;  // label of the calling web view
  std::optional<std::uint64_t> scope_id;       // key into AccessTable::command_scopes
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Typed objects made from scopes, one per type.
struct TypedStore {
  std::map<std::type_index, std::shared_ptr<const void>> objects;
};

// A TypedStore with its own lock; movable (a new lock goes with the moved
// store), which is safe because tables are only moved before they are shared.
class GuardedTypedStore {
 public:
  GuardedTypedStore() = default;
  GuardedTypedStore(GuardedTypedStore&& other) noexcept : store_(std::move(other.store_)) {}
  GuardedTypedStore& operator=(GuardedTypedStore&& other) noexcept {
    store_ = std::move(other.store_);
    return *this;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return store_.objects.empty();
  }

 private:
  TypedStore store_;
  mutable std::mutex mutex_;
};

// Ordered by the bytes of the full command name; looked up without copying
// the name.
using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessTable {
  PermissionCatalogue permission_catalogue;
  CommandGrants allowed_commands;  // full command name -> grants
  CommandGrants denied_commands;   // consulted first
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
  std::map<std::uint64_t, TypedStore> command_scope_cache;
  GuardedTypedStore global_scope_cache;
  bool check_app_commands = false;  // off: own commands are admitted by origin
};

// ---- Building ----------------------------------------------------------------

// A window or web-view label pattern (glob syntax).
Result<LabelPattern> compile_window_pattern(std::string_view pattern);

// A remote origin read as a URL-pattern constructor string.
Result<GrantOrigin> compile_remote_pattern(std::string_view pattern);

// ---- Deciding ----------------------------------------------------------------

// A Local grant matches only a Local request, a Remote grant only a Remote
// request whose address its pattern accepts; an address that does not parse
// matches nothing.
bool origin_matches(const GrantOrigin& grant, const RequestOrigin& request);

// The grants under which `command` may run for this caller, in table order;
// nothing when a matching denial exists or no grant applies. The caller holds
// the table's lock.
std::optional<std::vector<CommandGrant>> resolve_access(const AccessTable& table, std::string_view command,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const RequestOrigin& origin);

// The same decision as resolve_access without copying the grants out, for
// callers that only need the yes or no.
bool has_access(const AccessTable& table, std::string_view command, std::string_view window_label,
                std::string_view webview_label, const RequestOrigin& origin);

// Whether the origin is the local one or one that a Remote grant of the table
// names: the origins from which the program's own commands are admitted while
// check_app_commands is off.
bool origin_named_by_table(const AccessTable& table, const RequestOrigin& origin);

// ---- Classifying a request's origin -------------------------------------------

// A request is local when its address
//  1. has the scheme and host of the local origin (for an http(s) local
//     origin, the request's own choice of http or https counts as the same);
//  2. lies under the start address (same scheme, host and port, inside its
//     folder);
//  3. has the local origin's scheme and "<registered scheme>.localhost" as
//     its host.
// Any other address, and text that is no address, is Remote.
class LocalOriginRules {
 public:
  LocalOriginRules(std::string_view local_origin, std::string_view start_url,
                   std::vector<std::string> registered_schemes);

  RequestOrigin classify(std::string_view url) const;

 private:
  std::optional<Url> local_;
  std::optional<Url> start_;
  std::string start_folder_;
  std::vector<std::string> local_hosts_;  // "<scheme>.localhost"
};

// The shell's own rules for the local origin the engine reported: that
// origin is also the start address, and the shell's scheme is the one
// registered scheme.
LocalOriginRules shell_local_origin_rules(std::string_view local_origin);

}  // namespace kerangka
