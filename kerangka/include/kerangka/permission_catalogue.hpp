#pragma once
// The permission model of the shell's built-in modules: for every command an
// allow and a deny permission, and per module a default set. The catalogue
// travels with the access table as the record of what the table was resolved
// from; deciding requests never reads it.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kerangka {

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in the order given, never sorted
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> allowed_values;
  std::optional<std::vector<nlohmann::json>> denied_values;
  std::optional<std::vector<std::uint8_t>> codes;
  std::uint64_t number = 0;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> extra;
};

// Keyed "core" for the manifest that gathers the module default sets and
// "core:<module>" for each module.
struct PermissionCatalogue {
  std::map<std::string, PermissionManifest> manifests;
};

inline constexpr std::string_view kDefaultSetIdentifier = "default";

// "allow-" / "deny-" and the command with every "_" turned into "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// A module manifest: two permissions for each of `commands`, and the default
// set holding the allow permissions of `default_commands` in that order.
PermissionManifest make_module_manifest(std::span<const std::string_view> commands,
                                        std::span<const std::string_view> default_commands);

// The manifest whose default set names each module's default set
// ("core:<module>:default"), in the order of `modules`.
PermissionManifest make_core_manifest(std::span<const std::string_view> modules);

}  // namespace kerangka
