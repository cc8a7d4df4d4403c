#pragma once
#include "kerangka/config.hpp"

namespace veltaro {

// The program's configuration: identity, front end and icons; every other
// setting stays at the shell's default.
kerangka::AppConfig app_config();

}  // namespace veltaro
