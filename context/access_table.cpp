// The program's grants (data); the shell decides by them (kerangka/core/access_table.cpp).
#include "access_table.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kerangka/backend.hpp"
#include "main_window.hpp"
#include "permission_catalogue.hpp"
#include "product.hpp"

namespace veltaro {

namespace {

std::string service_pattern(std::string_view host) { return "https://" + std::string(host) + "/*"; }

// Every grant compiles its own patterns: nothing is compiled per request, and
// no grant depends on another.
kerangka::CommandGrant grant(kerangka::GrantOrigin origin) {
  auto window = kerangka::compile_window_pattern(MAIN_WINDOW_LABEL);
  if (!window) kerangka::platform::fatal("window pattern does not compile: " + window.error().message);
  kerangka::CommandGrant g;
  g.origin = std::move(origin);
  g.window_patterns.push_back(std::move(window).value());
  return g;
}

kerangka::GrantOrigin remote(const std::string& pattern) {
  auto origin = kerangka::compile_remote_pattern(pattern);
  if (!origin) kerangka::platform::fatal("remote pattern does not compile: " + origin.error().message);
  return std::move(origin).value();
}

}  // namespace

kerangka::AccessTable build_access_table() {
  kerangka::AccessTable table;
  table.permission_catalogue = build_permission_catalogue();

  const std::string primary = service_pattern(kPrimaryHost);
  const std::string alternate = service_pattern(kAlternateHost);

  // The commands of every module's default set, under their full names.
  for (const ModulePermissions& module : module_permissions()) {
    for (std::string_view command : module.default_set) {
      std::string key = "plugin:" + std::string(module.module) + "|" + std::string(command);
      std::vector<kerangka::CommandGrant> grants;
      grants.reserve(3);
      grants.push_back(grant(kerangka::GrantOrigin{kerangka::GrantOrigin::Local{}}));
      grants.push_back(grant(remote(primary)));
      grants.push_back(grant(remote(alternate)));
      table.allowed_commands.emplace(std::move(key), std::move(grants));
    }
  }
  table.check_app_commands = false;
  return table;
}

}  // namespace veltaro
