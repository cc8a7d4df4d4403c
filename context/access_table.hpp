#pragma once
// The program's access table: the default permissions of the shell's
// built-in modules, granted to the main window on the local origin and on the
// service's two hosts. This is the program's data; the shell's
// kerangka/access_table.hpp holds the table's type and the decision logic.
#include "kerangka/access_table.hpp"

namespace veltaro {

// 92 module commands, each with three grants (local origin; https on the
// primary host, any path; https on the alternate host, any path), all for the
// main window. Nothing denied, no scopes, the program's own commands left to
// the origin rule. A pattern that does not compile ends the process.
kerangka::AccessTable build_access_table();

}  // namespace veltaro
