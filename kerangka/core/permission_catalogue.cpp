// Building a permission catalogue from per-module tables (logic, the shell's);
// the program's tables are in context/permission_catalogue.cpp.
#include "kerangka/permission_catalogue.hpp"

#include <algorithm>

namespace kerangka {

namespace {

// Joins prefix and command with a hyphen and turns each underscore into a hyphen, so "allow" with
// "get_name" gives "allow-get-name".
std::string hyphenated(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  out.push_back('-');
  for (char c : command) out.push_back(c == '_' ? '-' : c);
  return out;
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return hyphenated("allow", command); }

std::string deny_permission_id(std::string_view command) { return hyphenated("deny", command); }

// Each command gets one allow and one deny permission under those identifiers. emplace keeps the
// first entry, so a repeated command adds nothing. The default set lists the allow identifiers for
// default_commands, whether or not those commands are also in commands.
PermissionManifest make_module_manifest(std::span<const std::string_view> commands,
                                        std::span<const std::string_view> default_commands) {
  PermissionManifest manifest;
  for (std::string_view command : commands) {
    Permission allow;
    allow.identifier = allow_permission_id(command);
    allow.commands_allowed.emplace_back(command);
    manifest.permissions.emplace(allow.identifier, std::move(allow));

    Permission deny;
    deny.identifier = deny_permission_id(command);
    deny.commands_denied.emplace_back(command);
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  PermissionSet defaults;
  defaults.identifier = std::string(kDefaultSetIdentifier);
  for (std::string_view command : default_commands) defaults.permissions.push_back(allow_permission_id(command));
  manifest.default_set = std::move(defaults);
  return manifest;
}

// The core default set only refers to each module's default set: module "x" gives "core:x:"
// followed by kDefaultSetIdentifier. It defines no permissions of its own.
PermissionManifest make_core_manifest(std::span<const std::string_view> modules) {
  PermissionManifest manifest;
  PermissionSet defaults;
  defaults.identifier = std::string(kDefaultSetIdentifier);
  for (std::string_view module : modules) {
    defaults.permissions.push_back("core:" + std::string(module) + ":" + std::string(kDefaultSetIdentifier));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

}  // namespace kerangka
