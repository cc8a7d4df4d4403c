#pragma once
// The permissions of the shell's built-in modules, as compact tables: per
// module its commands and the order of its default set. The catalogue is
// built from them; so are the access table's grants, without reading the
// catalogue.
#include <span>
#include <string_view>

#include "kerangka/permission_catalogue.hpp"

namespace veltaro {

struct ModulePermissions {
  std::string_view module;
  std::span<const std::string_view> commands;      // every command of the module
  std::span<const std::string_view> default_set;   // the granted ones, in set order
};

// The nine modules in manifest-key order: app, event, image, menu, path,
// resources, tray, webview, window.
std::span<const ModulePermissions> module_permissions();

// The order in which the core default set names the module default sets.
std::span<const std::string_view> core_default_modules();

// Ten manifests: "core" and "core:<module>" for each module.
kerangka::PermissionCatalogue build_permission_catalogue();

}  // namespace veltaro
