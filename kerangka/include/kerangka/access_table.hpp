#pragma once
// PLACEHOLDER: replaced by the access-table work (glob and URL-pattern
// matchers, grants, resolve_access, is_local_origin).
#include <map>
#include <string>
#include <vector>

namespace kerangka {

struct CommandGrant {};

struct AccessTable {
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  bool check_app_commands = false;
};

}  // namespace kerangka
